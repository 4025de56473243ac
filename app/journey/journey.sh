#!/usr/bin/env bash
# A new player's first session on the real window: starts tavrik-cloud on loopback and the
# game under Xvfb, then plays through real mouse and key events (xdotool, XTEST) on the
# game's window: start-up, the name and the avatar, a Classic game of two guesses, back to
# the menu, and the player's statistics; each step saves a PNG of the window.
#   app/journey/journey.sh TAVRIK TAVRIK_CLOUD OUT_DIR [CONFIG]
# Exits 77 (skipped) with a line saying why when Xvfb, xdotool or xwd is missing or no
# display server starts. Waits are on what the game reports on stderr (--timings: screens
# and elements as they appear) and on the window's pixels settling, each with a time limit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
game=${1:?"journey: needs the tavrik program"}
cloud=${2:?"journey: needs the tavrik-cloud program"}
out=${3:?"journey: needs a folder for the screenshots"}
config=${4:-$here/../../server/config.json}

skip() {
  echo "journey: SKIPPED: $*"
  exit 77
}
for tool in Xvfb xdotool xwd python3; do
  command -v "$tool" >/dev/null ||
    skip "no $tool here (scripts/setup installs xvfb, xdotool and x11-apps)"
done

mkdir -p "$out"
rm -f "$out"/*.png
source "$here/../../scripts/lib/session.sh"
session_begin

fail() {
  echo "journey: FAILED: $*" >&2
  echo "--- game log" >&2
  cat "$work/game.log" >&2 || true
  exit 1
}

# --- the display server
start_xvfb || skip "no display server: Xvfb did not start: $(cat "$work/xvfb.log")"

# --- the cloud
start_cloud "$cloud" "$config" || fail "no cloud"
mkdir -p "$work/game"

# --- the game, on a fresh data folder, as a new player starts it
SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy \
  "$game" --timings --cloud "$url" --data-dir "$work/game" --seed 3 --window-height 960 \
  >"$work/game.out" 2>"$work/game.log" &
game_pid=$!
pids+=("$game_pid")
await_line "$work/game.log" '^timing: first frame' 30 >/dev/null || fail "no first frame"
window=$(xdotool search --sync --onlyvisible --pid "$game_pid" --name '^Tavrik$' | head -1)
[ -n "$window" ] || fail "no game window"
xdotool windowfocus --sync "$window" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$window")"
# The view (640 units wide, 1138 high for the default display) is letterboxed in the window.
read -r scale off_x off_y < <(awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN {
  s = w / 640; if (h / 1138 < s) s = h / 1138
  printf "%f %f %f\n", s, (w - 640 * s) / 2, (h - 1138 * s) / 2 }')

# Reported events since the last step; a step waits for ones that came after it began.
mark=0
step_from_here() { mark=$(wc -l <"$work/game.log"); }
await_event() {  # $1: regular expression after "timing: ", $2: seconds
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -le $deadline ]; do
    if tail -n +"$((mark + 1))" "$work/game.log" | grep -q -E "^timing: $1"; then return 0; fi
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for '$1'"
    sleep 0.02
  done
  fail "'$1' did not happen within $2 s"
}
dump() { xwd -id "$window" -silent >"$1"; }
# Waits until the window's pixels stay the same over three looks 0.15 s apart (animations
# done), at most $1 seconds; a screen with a running clock may never settle, which is fine.
settle() {
  local deadline=$((SECONDS + ${1:-5})) same=0
  dump "$work/a.xwd"
  while [ $SECONDS -le $deadline ] && [ $same -lt 3 ]; do
    sleep 0.15
    dump "$work/b.xwd"
    if cmp -s "$work/a.xwd" "$work/b.xwd"; then same=$((same + 1)); else same=0; fi
    mv "$work/b.xwd" "$work/a.xwd"
  done
}
# Saves the window as $out/$1.png once it settled (at once with "now" as $2); fails when the
# window shows fewer than 16 colours (blank). Sets $bars to "bars" when the picture has bars
# left and right.
shot() {
  [ "${2:-}" = now ] || settle 5
  dump "$work/shot.xwd"
  local colours
  read -r colours bars < <(python3 "$here/xwd_png.py" "$out/$1.png" <"$work/shot.xwd")
  echo "journey: $1.png ($colours colours, $bars)"
  [ "$colours" -ge 16 ] || fail "the window is blank in $1.png"
}
# A left click at view units (x, y).
tap() {
  local wx wy
  wx=$(awk -v v="$1" -v s="$scale" -v o="$off_x" 'BEGIN { printf "%d", o + v * s }')
  wy=$(awk -v v="$2" -v s="$scale" -v o="$off_y" 'BEGIN { printf "%d", o + v * s }')
  xdotool mousemove --window "$window" "$wx" "$wy" click 1
}
# A left-button drag from view units (x1, y) to (x2, y) in eight moves.
drag() {
  local args=() i x
  for i in 0 1 2 3 4 5 6 7 8; do
    x=$(awk -v a="$1" -v b="$2" -v i="$i" -v s="$scale" -v o="$off_x" \
      'BEGIN { printf "%d", o + (a + (b - a) * i / 8) * s }')
    args+=(mousemove --window "$window" "$x" "$(awk -v v="$3" -v s="$scale" -v o="$off_y" \
      'BEGIN { printf "%d", o + v * s }')")
    [ "$i" -eq 0 ] && args+=(mousedown 1)
    args+=(sleep 0.03)
  done
  xdotool "${args[@]}" mouseup 1
}

# Start-up: the loading screen, then the name dialog a new player gets.
await_event 'shown progress_bar' 10
shot 01-loading now
await_event 'shown change_name_dialog' 30
shot 02-name
step_from_here
xdotool type --delay 30 "Journey"
tap 320 610  # save
await_event 'shown dark_layer' 20  # the avatar picker
shot 03-avatar-picker
step_from_here
drag 420 300 569  # the next avatar into the middle
settle 5
shot 03-avatar-chosen
tap 320 780  # OK
await_event 'screen menu' 20
shot 04-menu

# A Classic game: PLAY opens the game types, the Classic card its challenges, and the
# 4-peg card's play button the game (cards sit 40 x 0.96 below the view's middle, the play
# button 170 x 0.96 below its card); then two guesses from the tray's colours.
step_from_here
tap 320 869
await_event 'screen select_game' 10
settle 5
shot 05-game-types
step_from_here
tap 320 607
await_event 'screen select_challenge' 10
settle 5
shot 05-challenges
step_from_here
tap 320 771
await_event 'screen game' 10
shot 05-game
for guess in "148 216 284 352" "420 488 148 216"; do
  for x in $guess; do
    tap "$x" 1003.6
    settle 2
  done
  tap 320 1090  # GUESS
  settle 4
done
shot 06-two-guesses
step_from_here
tap 48 48  # back
await_event 'screen menu' 10
shot 07-menu-after-game

# The statistics: the player's profile from the menu.
step_from_here
tap 320 422
await_event 'screen profile' 10
shot 08-statistics
tap 369 510  # the Common tab
shot 09-statistics-common
step_from_here
tap 66 143  # back
await_event 'screen menu' 10
shot 10-menu-again

# A still screen presents nothing new, but a resized window must be drawn again at its size:
# wider than the view, with bars both sides (a stale frame would fill the left edge).
xdotool windowsize --sync "$window" 720 900
shot 11-menu-resized
[ "$bars" = bars ] || fail "the resized window was not drawn again (no bars both sides)"

kill -TERM "$game_pid"
wait "$game_pid" || true
grep -q '^timing: presented' "$work/game.log" || fail "the game did not end cleanly on SIGTERM"
echo "journey: passed; screenshots in $out"
