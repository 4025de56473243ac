#!/usr/bin/env bash
# The web build's figures: the page's load to its first frame on loopback (median of five
# fresh loads in chromium; goal under 1.5 s), the WebAssembly's size compressed with gzip -9
# (goal under 3 MB), and the full 8-peg board's frame (step + draw list, the board dragged)
# in the browser as a ratio to the same program run natively, the fastest of nine rounds of
# each (goal under 3x), and the whole frame on the page, drawing with WebGL included (goal
# under 16.7 ms, one frame at 60 a second).
#   bench/bench_web.sh
# Needs scripts/setup --web, scripts/build-web and the bench preset's bench_web_frame
# (scripts/bench builds it); without them it says what is missing and exits 77 (skipped).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
web=${WEB_BIN:-$root/build/web}
native=${BIN:-$root/build/bench}/bench/bench_web_frame
skip() {
  echo "bench_web: skipped: $1"
  exit 77
}
[ -f "$web/web/tavrik-wasm.wasm" ] || skip "no web build in $web (scripts/build-web)"
[ -f "$web/bench/bench_web_frame.js" ] || skip "no $web/bench/bench_web_frame.js (scripts/build-web)"
[ -x "$native" ] || skip "no $native (the bench preset builds it)"
command -v node >/dev/null 2>&1 || skip "no node (scripts/setup --web)"
[ -x "${TAVRIK_CHROMIUM:-/usr/bin/chromium}" ] || skip "no chromium (scripts/setup --web)"
[ -d platform/web/test/node_modules/puppeteer-core ] || skip "no puppeteer-core (scripts/setup --web)"

wasm_bytes=$(stat -c %s "$web/web/tavrik-wasm.wasm")
gz_bytes=$(gzip -9 -c "$web/web/tavrik-wasm.wasm" | wc -c)
js_gz=$(cat "$web/web/tavrik-wasm.js" "$web/web/"tavrik.*.js "$web/web/index.html" | gzip -9 -c | wc -c)
fonts=$(cat "$web/web/fonts/"*.woff2 | wc -c)

out=$(node bench/bench_web.js "$web/web" "$web/bench" 5)
echo "$out"
load_ms=$(echo "$out" | awk '/^load_ms:/ {print $2}')
web_ns=$(echo "$out" | awk '/^web_frame:/ {print $2}')
webgl_ms=$(echo "$out" | awk '/^webgl_frame_ms:/ {print $2}')
native_line=$("$native")
native_ns=$(echo "$native_line" | awk '/^web_frame:/ {print $2}')
[ -n "$load_ms" ] && [ -n "$web_ns" ] && [ -n "$native_ns" ] && [ -n "$webgl_ms" ] || { echo "bench_web: no figures" >&2; exit 1; }

echo "page load to first frame on loopback (median of 5): $load_ms ms"
echo "tavrik-wasm.wasm: $wasm_bytes bytes, $gz_bytes with gzip -9" \
  "(the page's JavaScript and HTML: $js_gz, the two fonts as WOFF2: $fonts)"
echo "full 8-peg board frame, step + draw list: $web_ns ns in chromium, $native_ns ns native"
echo "full 8-peg board frame on the page, step + draw list + WebGL: $webgl_ms ms"
awk -v load="$load_ms" -v gz="$gz_bytes" -v web="$web_ns" -v nat="$native_ns" -v gl="$webgl_ms" 'BEGIN {
  mb = gz / 1e6; ratio = web / nat
  printf "goal: bench_web | page load to first frame, loopback | %.0f ms | under 1500 ms | %.2f | %s\n",
    load, 1500 / load, load < 1500 ? "met" : "NOT met"
  printf "goal: bench_web | wasm size, gzip -9 | %.2f MB | under 3 MB | %.2f | %s\n",
    mb, 3 / mb, mb < 3 ? "met" : "NOT met"
  printf "goal: bench_web | full-board frame, browser / native | %.2fx | under 3x | %.2f | %s\n",
    ratio, 3 / ratio, ratio < 3 ? "met" : "NOT met"
  printf "goal: bench_web | full-board frame with WebGL, on the page | %.2f ms | under 16.7 ms | %.2f | %s\n",
    gl, 16.7 / gl, gl < 16.7 ? "met" : "NOT met"
}'
