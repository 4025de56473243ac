# Shell helpers for scripts that run the game against a local cloud, sourced by
# bench/bench_feel.sh and app/journey/journey.sh: a scratch folder, processes stopped on exit,
# waiting for a line in a log, a tavrik-cloud on a free loopback port, an Xvfb display.

# A scratch folder in $work; every pid added to $pids is stopped, and the folder removed,
# when the script exits.
session_begin() {
  work=$(mktemp -d)
  pids=()
  trap session_end EXIT
}
session_end() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# Waits up to $3 seconds for the regular expression $2 in the file $1; prints the first match.
await_line() {
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -le $deadline ]; do
    if grep -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.01
  done
  return 1
}

# Starts the tavrik-cloud program $1 with the configuration $2 (and any further arguments) on a
# free loopback port, its files and log in $work; sets $url, or returns 1 with the log on stderr.
start_cloud() {
  mkdir -p "$work/cloud"
  "$1" --port 0 --data "$work/cloud" --config "$2" "${@:3}" >"$work/cloud.log" 2>&1 &
  pids+=($!)
  url=$(await_line "$work/cloud.log" 'listening on http://[^ ]*' 20 | grep -o 'http://[^ ]*') || {
    echo "the cloud did not start:" >&2
    cat "$work/cloud.log" >&2
    return 1
  }
}

# Starts Xvfb on a display it picks and exports DISPLAY; returns 1 when it cannot start.
start_xvfb() {
  command -v Xvfb >/dev/null || return 1
  # -displayfd: Xvfb writes the display's number once it accepts clients.
  exec 7>"$work/display"
  Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 7>&-
  local display
  display=$(await_line "$work/display" '^[0-9]+$' 20) || return 1
  export DISPLAY=":$display"
}
