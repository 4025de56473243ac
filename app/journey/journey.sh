#!/usr/bin/env bash
# A new player's first session on the real window: starts tavrik-cloud on loopback (its bot
# joining a waiting game after one second) and the game under Xvfb on a fresh data folder,
# then plays through real mouse and key events (xdotool, XTEST) on the game's window:
# start-up, the name and the avatar, a Classic game won, a Common match against the cloud's
# bot won, a Classic game left after two guesses, the game list, and the statistics; each
# step saves a PNG of the window.
#   app/journey/journey.sh TAVRIK TAVRIK_CLOUD OUT_DIR [CONFIG]
# Exits 77 (skipped) with a line saying why when Xvfb, xdotool or xwd is missing or no
# display server starts. Waits are on what the game reports: the state file it keeps with
# --state-file (screen, elements and their places, session, profile, stored games; read by
# state.py), the --timings lines on stderr, and the window's pixels settling before a shot,
# each with a time limit.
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
  tail -n 40 "$work/game.log" >&2 || true
  echo "--- last state" >&2
  cut -c1-3000 "$work/state.json" >&2 || true
  exit 1
}

# --- the display server
start_xvfb || skip "no display server: Xvfb did not start: $(cat "$work/xvfb.log")"

# --- the cloud
# A game nobody joins within a second gets the bot, which guesses about once a second.
start_cloud "$cloud" "$config" --bot-delay 1 --bot-guess 1 || fail "no cloud"
mkdir -p "$work/game"

# --- the game, on a fresh data folder, as a new player starts it
SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy \
  "$game" --timings --cloud "$url" --data-dir "$work/game" --seed 3 --window-height 960 \
  --state-file "$work/state.json" \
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

# Waits for an event the game reported on stderr (--timings).
await_event() {  # $1: regular expression after "timing: ", $2: seconds
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -le $deadline ]; do
    if grep -q -E "^timing: $1" "$work/game.log"; then return 0; fi
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for '$1'"
    sleep 0.02
  done
  fail "'$1' did not happen within $2 s"
}
dump() { xwd -id "$window" -silent >"$1"; }
# Waits until the window's pixels stay the same over two looks 0.1 s apart (animations
# done), at most $1 seconds; a screen with a running clock may never settle, which is fine.
settle() {
  local deadline=$((SECONDS + ${1:-5})) same=0
  dump "$work/a.xwd"
  while [ $SECONDS -le $deadline ] && [ $same -lt 2 ]; do
    sleep 0.1
    dump "$work/b.xwd"
    if cmp -s "$work/a.xwd" "$work/b.xwd"; then same=$((same + 1)); else same=0; fi
    mv "$work/b.xwd" "$work/a.xwd"
  done
}
# Saves the window as $out/$1.png once the state stood still and then the pixels settled (at
# once with "now" as $2); fails when the
# window shows fewer than 16 colours (blank). Sets $bars to "bars" when the picture has bars
# left and right.
shot() {
  if [ "${2:-}" != now ]; then
    still 5
    settle 3
  fi
  dump "$work/shot.xwd"
  local colours
  read -r colours bars < <(python3 "$here/xwd_png.py" "$out/$1.png" <"$work/shot.xwd")
  echo "journey: $1.png ($colours colours, $bars) at ${SECONDS} s"
  [ "$colours" -ge 16 ] || fail "the window is blank in $1.png"
}
# A left click at view units (x, y).
tap() {
  local wx wy
  wx=$(awk -v v="$1" -v s="$scale" -v o="$off_x" 'BEGIN { printf "%d", o + v * s }')
  wy=$(awk -v v="$2" -v s="$scale" -v o="$off_y" 'BEGIN { printf "%d", o + v * s }')
  xdotool mousemove --window "$window" "$wx" "$wy" click 1
}
# A left-button drag from view units (x1, y) to (x2, y) in eight moves, held still at the end
# before the release so that a pager takes no fling beyond the next card.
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
  xdotool "${args[@]}" sleep 0.2 mouseup 1
}

# The state file: conditions, values and element places (view units).
st() { python3 "$here/state.py" "$work/state.json" "$@"; }
await_state() {  # $1: condition over the state line (see state.py), $2: seconds
  st until "$1" "$2" || fail "'$1' did not hold within $2 s"
}
still() { st still 0.1 "${1:-5}"; }
value() { st value "$1"; }
# A click on the element named $1 (the ($2)th inside the view), once the screen stands still.
press() {
  local x y
  read -r x y < <(st still-at "$1" "${2:-0}") || fail "no $1 to press"
  tap "$x" "$y"
}
# Runs the command after -- until the condition $1 holds, at most $2 seconds in all. A click
# that reached its target before the target could take it (a dialog still popping in, a pager
# still settling: between two slow frames under load the state can look still while it moves)
# changes nothing, so after $retry_after seconds without the effect the command runs again, as
# long as the condition $3 says the target is still there to take it.
retry_after=4
until_effect() {
  local effect=$1 deadline=$((SECONDS + $2)) again=$3 tries=0 left
  shift 4 # the three arguments and --
  while :; do
    "$@"
    tries=$((tries + 1))
    st until "$effect" "$retry_after" 2>/dev/null && return 0
    [ $SECONDS -lt $deadline ] && [ $tries -lt 5 ] && [ "$(value "$again")" = true ] || break
    echo "journey: '$*' had no effect ('$effect') within $retry_after s; again"
  done
  left=$((deadline - SECONDS))
  await_state "$effect" $((left > 1 ? left : 1))
}
# Presses the element $1 until the condition $2 holds, at most $3 seconds; $4: which of the
# elements of that name (0, the first).
press_until() {
  until_effect "$2" "$3" "has(\"$1\")" -- press "$1" "${4:-0}"
}
# Checks the player's coins once they have reached $1 and stayed there for half a second: a
# payout lands when its dialog has popped in, or once the opponent has finished.
expect_coins() { # $1: coins, $2: what they are after
  st steady "s[\"coin\"] == $1" 0.5 30 2>/dev/null ||
    fail "$(value 's["coin"]') coins after $2, not $1"
  echo "journey: $1 coins after $2"
}
# Taps (x, y) until the window's pixels change, at most three times (a tab that shows other
# figures, with no trace in the state).
tap_until_drawn() {
  local try
  settle 3
  cp "$work/a.xwd" "$work/before.xwd"
  for try in 1 2 3; do
    tap "$1" "$2"
    settle 3
    cmp -s "$work/a.xwd" "$work/before.xwd" || return 0
    echo "journey: the tap at $1 $2 changed nothing; again"
  done
  fail "the tap at $1 $2 changed nothing"
}
# Taps the tray's colours $@ in turn, each once the one before sits in the current row. A
# tray peg still growing in takes no touch (its place in the state does not show that), so a
# tap that put nothing in the row within 1.5 s is tried again, up to three times.
put_pegs() {
  local c n=0 try
  for c in "$@"; do
    n=$((n + 1))
    for try in 1 2 3; do
      tap "${tray[$c]%,*}" "${tray[$c]#*,}"
      if st until "len([c for c in s[\"guessArray\"][s[\"guessNum\"]] if c >= 0]) >= $n" 1.5 \
        2>/dev/null; then
        continue 2
      fi
    done
    fail "the tray's colour $c did not reach the row"
  done
}
# Puts the code the game holds into the current row from the tray, one peg a colour tap, and
# submits it. The state line carries the session's code; the player here is told it, so the
# game is won in one guess and the run stays short.
play_the_code() {
  local code tray=()
  await_state 'len(s["elements"]) > 0 and count("big_hole") >= 6 + s["colorNum"]' 10
  still 5
  read -r -a tray < <(st tray)
  code=$(value '" ".join(str(c) for c in s["puzzleArray"])')
  put_pegs $code
  await_state 's["submitReady"] == 1' 10
  shot "$1"
  until_effect 'has("game_complete_dialog")' 10 's["submitReady"] == 1' -- press guess_button
  await_state 's["gameState"] == 2' 1
}
# From the menu to the game types: PLAY leads to the list when it holds games, and its
# new-game button on from there.
open_game_types() {
  press_until play_button 's["screen"] in ("select_game", "game_list")' 10
  if [ "$(value 's["screen"]')" = game_list ]; then
    press_until new_game_button 's["screen"] == "select_game"' 10
  fi
}
# Brings card $1 (0, the first) of the game types' pager to the middle: one drag, as a finger
# turns it, then the arrow keys a card at a time while another card stands there. Under load
# the game can take the drag for a fling two cards on, or see its end late and settle late.
nearest_card='[abs(x - 320) for x in xs("game_type_options")].index(
  min(abs(x - 320) for x in xs("game_type_options")))'
card_to_middle() {
  local at near try
  near=$(value "$nearest_card")
  if [ "$near" -lt "$1" ]; then drag 600 200 607; else drag 200 600 607; fi
  for try in 1 2 3 4 5 6; do
    st until 'any(abs(x - 320) < 2 for x in xs("game_type_options"))' 15 2>/dev/null || true
    still 5
    at=$(value '[i for i, x in enumerate(xs("game_type_options")) if abs(x - 320) < 2]')
    [ "$at" = "[$1]" ] && return 0
    near=$(value "$nearest_card")
    echo "journey: the middle card is $at (the nearest $near), not [$1]; an arrow key"
    if [ "$near" -gt "$1" ]; then xdotool key Left; else xdotool key Right; fi
  done
  fail "the game types' card $1 did not come to the middle (the middle one: $at)"
}
# Taps the card in the middle of the game types.
tap_card() {
  still 5
  until_effect 's["screen"] == "select_challenge"' 10 's["screen"] == "select_game"' -- tap 320 607
}

# Start-up: the loading screen, then the name dialog a new player gets.
await_event 'shown progress_bar' 10
shot 01-loading now
await_state 'has("edit_box")' 30
shot 02-name
xdotool type --delay 30 "Journey"
press_until save_button 'has("dark_layer") and has("ok_button")' 20 # the avatar picker
shot 03-avatar-picker
drag 420 300 569  # the next avatar into the middle
settle 5
shot 04-avatar-chosen
press_until ok_button 's["screen"] == "menu"' 20
await_state 's["nickname"] == "Journey" and s["imageUrl"] != ""' 10
shot 05-menu
coins=$(value 's["coin"]')
echo "journey: a new player, $coins coins, avatar $(value 's["imageUrl"]')"

# A Classic game played to its end: PLAY opens the game types, the Classic card its
# challenges, the 4-peg card's play button the game; the code goes in and is won.
open_game_types
shot 06-game-types
tap_card # Classic
shot 07-challenges
press_until dialog_play_button 's["screen"] == "game" and s["gameType"] == 0' 10
shot 08-game
play_the_code 09-classic-code-in-row
shot 10-classic-won
expect_coins $((coins + 150)) "the Classic game won (its prize 150)"
press_until close_button 'not has("game_complete_dialog")' 10
press_until back_button 's["screen"] == "menu"' 10

# A Classic game left after one guess, to stay in the list.
open_game_types
tap_card # Classic
press_until dialog_play_button 's["screen"] == "game" and s["gameType"] == 0' 10
still 5
read -r -a tray < <(st tray)
put_pegs 0 1 2 3
await_state 's["submitReady"] == 1' 10
until_effect 's["guessNum"] == 1' 10 's["submitReady"] == 1' -- press guess_button
shot 11-classic-one-guess
press_until back_button 's["screen"] == "menu"' 10

# A Common match: the second card, its 4-peg challenge (a fee of 300), matchmaking; nobody
# else asks, so the game waits in the list until the cloud's bot joins it.
open_game_types
card_to_middle 1 # Common
tap_card
await_state 's["gameType"] == 1' 1
shot 12-common-challenges
press_until dialog_play_button 's["screen"] == "game_matching"' 10
await_state 'has("message_dialog")' 20 # "the match is made; the opponent comes later"
shot 13-match-created
press_until message_ok_button 's["screen"] == "game_list"' 10
expect_coins $((coins + 150 - 300)) "the match's fee"
await_state 'any(g["type"] == 1 and g["gameOn"] == 1 for g in s["gameList"])' 30
opponent=$(value '[g["oppName"] for g in s["gameList"] if g["type"] == 1][0]')
echo "journey: the bot $opponent joined the match; the list shows $(value 'count("game_list_row")') games"
shot 14-list-bot-joined
# Row i of the list shows stored game i.
press_until game_list_row 's["screen"] == "game" and s["gameType"] == 1' 10 \
  "$(value '[g["type"] for g in s["gameList"]].index(1)')"
shot 15-match
play_the_code 16-match-code-in-row
# The end of the player's own game; the match is decided once both are.
press_until close_button 'not has("game_complete_dialog")' 10
await_state 'has("game_info_dialog")' 60
shot 17-match-won
[ "$(value 's["gameState2"]')" != 1 ] || fail "the match was decided before the bot finished"
expect_coins $((coins + 150 - 300 + 600)) "the match won (its prize 600)"
press_until close_button 'not has("game_info_dialog")' 10
press_until back_button 's["screen"] == "menu"' 10

# The game list: PLAY now opens it, with the games the player has.
press_until play_button 's["screen"] == "game_list" and count("game_list_row") >= 1' 10
shot 18-game-list
rows=$(value 'count("game_list_row")')
echo "journey: the game list shows $rows games ($(value 'len(s["gameList"])') stored)"
press_until back_button 's["screen"] == "menu"' 10

# The statistics: the player's profile from the menu.
press_until player 's["screen"] == "profile"' 10
shot 19-statistics
echo "journey: statistics: games $(value 's["totalGame"]'), wins $(value 's["totalWin"]')"
# By category (type x 5 + length - 4): Classic 4 pegs played twice and won once, Common 4
# pegs played and won once.
await_state 's["totalGame"].split(",")[0:6] == ["2", "0", "0", "0", "0", "1"]' 1
await_state 's["totalWin"].split(",")[0:6] == ["1", "0", "0", "0", "0", "1"]' 1
tap_until_drawn 369 510 # the Common tab
shot 20-statistics-common
press_until back_button 's["screen"] == "menu"' 10
shot 21-menu-again

# A still screen presents nothing new, but a resized window must be drawn again at its size:
# wider than the view, with bars both sides (a stale frame would fill the left edge).
xdotool windowsize --sync "$window" 720 900
shot 22-menu-resized
[ "$bars" = bars ] || fail "the resized window was not drawn again (no bars both sides)"

kill -TERM "$game_pid"
wait "$game_pid" || true
grep -q '^timing: presented' "$work/game.log" || fail "the game did not end cleanly on SIGTERM"
echo "journey: passed; screenshots in $out"
