#!/usr/bin/env bash
# The page served by tavrik-cloud itself (--web, at /play/), in fresh chromium contexts on
# loopback: navigation to the first frame (goal under 1.5 s, as for the static page of
# bench_web) and to a new player's name dialog, the sign-up and configuration answered over
# fetch (shown, no goal: most of it is the loading screen's own bar). bench/bench_web_cloud.js
# does the browser's half.
#   bench/bench_web_cloud.sh [LOADS]     (fresh loads, default 5; the figures are medians)
# Needs scripts/setup --web, scripts/build-web and the bench preset's tavrik-cloud (scripts/bench
# builds it); without them it says what is missing and exits 77 (skipped).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
loads=${1:-5}
web=${WEB_BIN:-$root/build/web}
cloud=${BIN:-$root/build/bench}/server/tavrik-cloud
skip() {
  echo "bench_web_cloud: skipped: $1"
  exit 77
}
[ -f "$web/web/tavrik-wasm.wasm" ] || skip "no web build in $web (scripts/build-web)"
[ -x "$cloud" ] || skip "no $cloud (the bench preset builds it)"
command -v node >/dev/null 2>&1 || skip "no node (scripts/setup --web)"
[ -x "${TAVRIK_CHROMIUM:-/usr/bin/chromium}" ] || skip "no chromium (scripts/setup --web)"
[ -d platform/web/test/node_modules/puppeteer-core ] || skip "no puppeteer-core (scripts/setup --web)"

out=$(node bench/bench_web_cloud.js "$cloud" "$web/web" "$loads")
echo "$out"
load_ms=$(echo "$out" | awk '/^cloud_load_ms:/ { print $2 }')
signed_ms=$(echo "$out" | awk '/^cloud_signed_up_ms:/ { print $2 }')
[ -n "$load_ms" ] && [ -n "$signed_ms" ] || { echo "bench_web_cloud: no figures" >&2; exit 1; }
echo "navigation to the first frame, page served by the cloud (median of $loads): $load_ms ms"
echo "navigation to a new player's name dialog (median of $loads): $signed_ms ms"
source "$root/scripts/lib/goal.sh"
echo "goal: bench_web_cloud | page served by the cloud, navigation to first frame | $load_ms ms |" \
  "under 1500 ms | $(goal_verdict "$load_ms" under 1500 | sed 's/ / | /')"
