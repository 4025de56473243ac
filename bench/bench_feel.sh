#!/usr/bin/env bash
# What a player feels of the game's own cost, in one run of the release game against a local
# tavrik-cloud on loopback: the time from starting the process to its first presented frame,
# the CPU the process spends on a still menu screen, and its resident memory there; then the
# time from starting the game straight onto a full 8-peg Classic board to that board's first
# frame (three starts, the median; the art is made at each start).
# The window runs under Xvfb when it is installed (SDL's x11 driver), else under SDL's dummy
# video driver; the goals are for the renderer the game picks itself, as scripts/run starts it
# (SDL's software renderer), and under Xvfb a second pass shows OpenGL (Mesa's llvmpipe there,
# SDL_RENDER_DRIVER=opengl) for comparison. CPU is the game
# process's own user + system time (from /proc), not wall time, so other work on the machine
# matters less.
#   bench/bench_feel.sh [SECONDS]     (still-screen measuring time, default 5)
# Expects the bench preset built (scripts/bench builds it); BIN overrides build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-5}
bin=${BIN:-$root/build/bench}
game=$bin/app/tavrik
cloud=$bin/server/tavrik-cloud
for exe in "$game" "$cloud"; do
  [ -x "$exe" ] || { echo "bench_feel: no $exe; build the bench preset first" >&2; exit 1; }
done

source "$root/scripts/lib/session.sh"
session_begin
start_cloud "$cloud" server/config.json
mkdir -p "$work/game"

# A player with a name and an avatar, made by the headless game, so the window opens on the
# menu as it does for a returning player.
"$game" --headless --cloud "$url" --data-dir "$work/game" --seed 3 --script - \
  >"$work/make.log" 2>&1 <<'SCRIPT' || true
until element change_name_dialog 20
wait 40
type bench
wait 2
press save_button
until element dark_layer 10
wait 60
press ok_button
until screen menu 10
wait 120
SCRIPT
if grep -q '^script:' "$work/make.log"; then
  echo "bench_feel: making the player failed:" >&2
  cat "$work/make.log" >&2
  exit 1
fi

export SDL_AUDIODRIVER=dummy
unset SDL_RENDER_DRIVER
if start_xvfb; then
  export SDL_VIDEODRIVER=x11
  driver="Xvfb, SDL x11 video driver"
else
  export SDL_VIDEODRIVER=dummy
  driver="SDL dummy video driver"
fi

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
kib() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }

# Starts the game on the player's menu, measures it and prints the figures; $1 names the
# renderer for the report.
measure() {
  local log=$work/game-$RANDOM.log
  local start_ms first_ms menu_ms before after rss hwm threads presented
  start_ms=$(date +%s%3N)
  "$game" --timings --cloud "$url" --data-dir "$work/game" --seed 3 --window-height 960 \
    2>"$log" &
  local game_pid=$!
  pids+=("$game_pid")
  first_ms=$(await_line "$log" '^timing: first frame [0-9]+' 20 | awk '{ print $4 }') ||
    { echo "bench_feel: no first frame:" >&2; cat "$log" >&2; return 1; }
  menu_ms=$(await_line "$log" '^timing: screen menu [0-9]+' 30 | awk '{ print $4 }') ||
    { echo "bench_feel: the menu did not open:" >&2; cat "$log" >&2; return 1; }
  # The menu's opening animations settle within two seconds.
  sleep 2
  before=$(cpu_ticks "$game_pid")
  sleep "$seconds"
  after=$(cpu_ticks "$game_pid")
  rss=$(kib "$game_pid" VmRSS)
  hwm=$(kib "$game_pid" VmHWM)
  threads=$(kib "$game_pid" Threads)
  kill -TERM "$game_pid"
  wait "$game_pid" || true
  presented=$(grep -m1 '^timing: presented' "$log" | cut -d' ' -f3-) || presented="?"
  awk -v first="$((first_ms - start_ms))" -v menu="$((menu_ms - start_ms))" \
      -v ticks="$((after - before))" -v hz="$hz" -v secs="$seconds" -v rss="$rss" \
      -v hwm="$hwm" -v threads="$threads" -v what="$1" -v presented="$presented" \
      -v goals="${2:-}" '
  # One line per goal in the form scripts/bench gathers into its table (bench/goal.h). The
  # ratio and the verdict are worked out first: a ">" in a printf list is a redirection to
  # POSIX awk (mawk, Debian'"'"'s default), so no comparison may stand in one.
  function goal(what, measured, wanted, unit,    ratio, verdict) {
    ratio = 0
    if (measured > 0) ratio = wanted / measured
    verdict = "NOT met"
    if (measured < wanted) verdict = "met"
    printf "goal: bench_feel | %s | %.1f%s | under %s%s | %.2f | %s\n", what, measured, unit,
      wanted, unit, ratio, verdict
  }
  BEGIN {
    cpu = 100 * ticks / hz / secs
    printf "-- %s\n", what
    printf "start-up to the first presented frame %7.0f ms", first
    printf "   goal < 500 ms (%.2f of it)\n", first / 500
    printf "start-up to the menu                  %7.0f ms\n", menu
    printf "still menu, CPU over %d s             %7.1f %% of a core", secs, cpu
    printf "   goal < 5 %% (%.2f of it)\n", cpu / 5
    printf "resident memory on the menu           %7.1f MiB", rss / 1024
    printf "   goal < 100 MB (%.2f of it; peak %.1f MiB, %d threads)\n", \
      rss * 1.024 / 100000, hwm / 1024, threads
    printf "frames presented over the whole run   %s\n", presented
    if (goals) {
      goal("start-up to the first presented frame", first, 500, " ms")
      goal("still menu, CPU", cpu, 5, " % of a core")
      goal("resident memory on the menu", rss * 1.024 / 1000, 100, " MB")
    }
  }'
}

echo "display: $driver; window 960 points high; figures of the game process only"
measure "the game's own renderer, as scripts/run starts it (the goals)" goals
if [ "$SDL_VIDEODRIVER" = x11 ]; then
  # For comparison, OpenGL, which SDL would pick itself: Mesa's llvmpipe under Xvfb.
  SDL_RENDER_DRIVER=opengl measure "OpenGL (SDL_RENDER_DRIVER=opengl), for comparison"
fi

# Start-up to the first frame of a board: the game opened on an 8-peg Classic game, offline,
# with its own renderer; each start is stopped once its first frame is presented.
board_ms=()
board_cpu_ms=()
for run in 1 2 3; do
  log=$work/board-$run.log
  start_ms=$(date +%s%3N)
  "$game" --timings --offline --classic 8 --data-dir "$work/game" \
    --seed 3 --window-height 960 2>"$log" &
  board_pid=$!
  pids+=("$board_pid")
  first_ms=$(await_line "$log" '^timing: first frame [0-9]+' 20 | awk '{ print $4 }') ||
    { echo "bench_feel: the board's first frame did not come:" >&2; cat "$log" >&2; exit 1; }
  grep -q '^timing: screen game ' "$log" ||
    { echo "bench_feel: the first frame was not the board's:" >&2; cat "$log" >&2; exit 1; }
  # The process's own CPU time by then (read just after; a still board costs next to nothing),
  # which other work on a shared machine moves far less than the wall time.
  board_cpu_ms+=("$(( $(cpu_ticks "$board_pid") * 1000 / hz ))")
  kill -TERM "$board_pid"
  wait "$board_pid" || true
  board_ms+=("$((first_ms - start_ms))")
done
echo "-- the game started on a full 8-peg board (Classic, offline, the game's own renderer)"
sorted=($(printf '%s\n' "${board_ms[@]}" | sort -n))
median=${sorted[1]}
echo "start-up to the board's first frame     $(printf '%7d' "$median") ms (median of 3:" \
  "${sorted[0]}, ${sorted[1]}, ${sorted[2]})"
cpu_sorted=($(printf '%s\n' "${board_cpu_ms[@]}" | sort -n))
echo "its CPU time by the board's first frame $(printf '%7d' "${cpu_sorted[1]}") ms (median of 3:" \
  "${cpu_sorted[0]}, ${cpu_sorted[1]}, ${cpu_sorted[2]}; in steps of $((1000 / hz)) ms)"
source "$root/scripts/lib/goal.sh"
echo "goal: bench_feel | start-up to the first board frame (median of 3) | $median ms |" \
  "under 200 ms | $(goal_verdict "$median" under 200 | sed 's/ / | /')"
