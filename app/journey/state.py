#!/usr/bin/env python3
"""Reads the state file that `tavrik --state-file FILE` keeps (the script's state line of the
window's latest frame), for app/journey/journey.sh:

  state.py FILE until EXPR SECONDS   waits until EXPR holds; exit 1 (with the last state on
                                     stderr) when it does not within SECONDS
  state.py FILE steady EXPR QUIET SECONDS
                                     waits until EXPR has held for QUIET seconds on end (a
                                     counter that stopped moving); exit 1 as `until` does
  state.py FILE value EXPR           prints EXPR's value (strings bare, the rest as JSON)
  state.py FILE still QUIET SECONDS  waits until the screen and its elements' places stay the
                                     same for QUIET seconds (animations done), at most SECONDS;
                                     a screen that keeps moving is left as it is
  state.py FILE at NAME [N]          prints "x y" (view units) of the Nth (0-based) element
                                     named NAME inside the view's width; exit 1 when none
  state.py FILE still-at NAME [N]    still 0.1 5, then at NAME N
  state.py FILE tray                 prints the tray's hole centres "x,y" left to right by
                                     colour: the big holes on the lowest line

EXPR is a Python expression over `s` (the state line as a dict), `has(NAME)`, `count(NAME)`
and `xs(NAME)` (the x of each element named NAME, in order); a state file that is missing or being replaced reads as not yet there.
JOURNEY_DEBUG=1 in the environment says on stderr which screens never stood still.
"""
import json
import os
import sys
import time


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.loads(f.read())
    except (OSError, ValueError):
        return None


def names(s):
    return [e["name"] for e in s.get("elements", [])]


def evaluate(expr, s):
    scope = {
        "s": s,
        "has": lambda name: name in names(s),
        "count": lambda name: names(s).count(name),
        "xs": lambda name: [e["x"] for e in s.get("elements", []) if e["name"] == name],
    }
    try:
        scope["__builtins__"] = {"len": len, "min": min, "max": max, "any": any, "all": all,
                                 "str": str, "abs": abs, "enumerate": enumerate}
        return eval(expr, scope)
    except (KeyError, IndexError, TypeError):
        return None


def still(path, quiet, seconds):
    deadline = time.monotonic() + seconds
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        s = load(path)
        now = (s.get("screen"), s.get("elements")) if s is not None else None
        if now != last:
            last, since = now, time.monotonic()
        elif now is not None and time.monotonic() - since >= quiet:
            return
        time.sleep(0.02)
    if os.environ.get("JOURNEY_DEBUG"):
        print(f"state: not still: {last}", file=sys.stderr)


def until(path, expr, quiet, seconds):
    """Waits until expr has held for `quiet` seconds on end, at most `seconds`."""
    deadline = time.monotonic() + seconds
    s, since = None, None
    while time.monotonic() < deadline:
        s = load(path)
        if s is not None and evaluate(expr, s):
            since = since if since is not None else time.monotonic()
            if time.monotonic() - since >= quiet:
                return 0
        else:
            since = None
        time.sleep(0.02)
    shown = "none" if s is None else f"screen {s.get('screen')}, elements {names(s)}"
    held = "" if since is None else f" (it held for {time.monotonic() - since:.2f} s at the end)"
    print(f"state: '{expr}' did not hold within {seconds} s{held}; last state: {shown}",
          file=sys.stderr)
    return 1


def main(argv):
    path, command, args = argv[1], argv[2], argv[3:]
    if command == "until":
        return until(path, args[0], 0, float(args[1]))
    if command == "steady":
        return until(path, args[0], float(args[1]), float(args[2]))
    if command == "still-at":
        still(path, 0.1, 5)
        command = "at"
    elif command == "still":
        still(path, float(args[0]), float(args[1]))
        return 0
    s = load(path)
    if s is None:
        print(f"state: no state in {path}", file=sys.stderr)
        return 1
    if command == "value":
        v = evaluate(args[0], s)
        print(v if isinstance(v, str) else json.dumps(v))
        return 0
    if command == "at":
        found = [e for e in s["elements"] if e["name"] == args[0] and 0 <= e["x"] <= 640]
        n = int(args[1]) if len(args) > 1 else 0
        if n >= len(found):
            print(f"state: no element {args[0]} #{n} on {s['screen']}", file=sys.stderr)
            return 1
        print(found[n]["x"], found[n]["y"])
        return 0
    if command == "tray":
        holes = [e for e in s["elements"] if e["name"] == "big_hole"]
        if not holes:
            print("state: no tray on the screen", file=sys.stderr)
            return 1
        lowest = max(e["y"] for e in holes)
        print(" ".join(f"{e['x']},{e['y']}" for e in
                       sorted((e for e in holes if e["y"] == lowest), key=lambda e: e["x"])))
        return 0
    print(f"state: unknown command {command}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
