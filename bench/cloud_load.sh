#!/usr/bin/env bash
# Builds the bench preset's tavrik-cloud and cloud_load, installs wrk and nginx, and runs
# the cloud load benchmark on loopback. Arguments go to cloud_load, for example
#   bench/cloud_load.sh --threads 4 --connections 64 --seconds 10
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup wrk nginx
cmake --preset bench >/dev/null
cmake --build --preset bench --target cloud_load -j "$(nproc 2>/dev/null || echo 2)"
exec build/bench/bench/cloud_load "$@"
