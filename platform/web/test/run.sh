#!/usr/bin/env bash
# Runs one browser test with node from CTest: `run.sh TEST.js ARGS...`. Skips (exit 77, with a
# line saying why) where node is not installed; the test itself skips without the web build,
# chromium or puppeteer-core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "browser test skipped: node is not installed (scripts/setup --web installs it)"
  exit 77
fi
test=$1
shift
exec node "$here/$test" "$@"
