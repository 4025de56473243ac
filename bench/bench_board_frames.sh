#!/usr/bin/env bash
# The boards' frames against the references kept in bench/board_frames.sha256: the release
# program board_frames (bench/board_frames.cpp) renders each board with the headless canvas's
# software renderer and writes it as a PNG, and every PNG's SHA-256 must be the one kept.
# Work on the rendering that changes nothing visible must keep them all (goal: every frame
# identical); work that changes what a board looks like updates the references on purpose.
#   bench/bench_board_frames.sh            compare (the PNGs go to a scratch folder)
#   bench/bench_board_frames.sh --update   write the references from this build
#   FRAMES_DIR=out/frames bench/...        keep the PNGs there, to look at them
# Expects the bench preset built (scripts/bench builds it); BIN overrides build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
program=${BIN:-$root/build/bench}/bench/board_frames
references=$root/bench/board_frames.sha256
[ -x "$program" ] || { echo "bench_board_frames: no $program; build the bench preset first" >&2; exit 1; }
if [ -n "${FRAMES_DIR:-}" ]; then
  out=$FRAMES_DIR
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
"$program" "$out" >/dev/null
sums=$(cd "$out" && sha256sum -- *.png)
if [ "${1:-}" = "--update" ]; then
  echo "$sums" >"$references"
  echo "bench_board_frames: $(echo "$sums" | wc -l) references written to $references"
  exit 0
fi
[ -f "$references" ] || { echo "bench_board_frames: no $references (--update writes it)" >&2; exit 1; }
total=$(wc -l <"$references")
same=0
while read -r sum name; do
  now=$(echo "$sums" | awk -v n="$name" '$2 == n { print $1 }')
  if [ "$now" = "$sum" ]; then
    same=$((same + 1))
    echo "same:    $name"
  else
    echo "differs: $name (${now:-missing})"
  fi
done <"$references"
source "$root/scripts/lib/goal.sh"
echo "goal: bench_board_frames | board frames identical to the references | $same of $total |" \
  "all | $(goal_verdict "$same" at_least "$total" | sed 's/ / | /')"
