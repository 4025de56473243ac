#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang with -DTAVRIK_FUZZ=ON) and runs each
# target for FUZZ_SECONDS (60) against its checked-in seeds in fuzz/corpus/<target>/, with
# the dictionary fuzz/dict/<target>.dict where there is one. Ends with a table: per target
# its executions, seconds and crashes (any sanitizer report, leak, time-out or failed check).
# New inputs go to a scratch corpus in the build folder, so the checked-in seeds stay as they
# are; a crash leaves its input in <build>/fuzz-artifacts/ and fails the run.
#   fuzz/run.sh                      every target that has a corpus folder
#   fuzz/run.sh storage_ini          only the named targets
#   FUZZ_BUILD_DIR=/path fuzz/run.sh build somewhere other than build/fuzz
#   FUZZ_CMAKE_ARGS="-DX=Y" fuzz/run.sh extra configure options
#   FUZZ_JOBS=2 fuzz/run.sh           build jobs (default: the machine's cores)
#   FUZZ_PARALLEL=1 fuzz/run.sh       targets run at once (default: FUZZ_JOBS)
#   FUZZ_FRESH=1 fuzz/run.sh          start from the checked-in seeds only, not from what
#                                     earlier runs found (their replay can take longer than
#                                     a short run itself)
# scripts/test runs it with FUZZ_SECONDS=5 FUZZ_FRESH=1 as a smoke run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# shellcheck disable=SC2086 # the extra options are meant to split into words
cmake --preset fuzz -B "$build" ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "${targets[@]}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
report=()
# Runs one target; its line of the table and its outcome go to $build/fuzz-TARGET.result.
run_target() {
  local target=$1 binary scratch dict=() log start status=0 took runs crashes
  local result="$build/fuzz-$target.result"
  binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$binary" ]; then
    echo "fuzz: no binary for $target" >&2
    printf '%s\n%-22s %12s %8s %8s\n' failed "$target" - - "no binary" >"$result"
    return
  fi
  scratch="$build/fuzz-corpus/$target"
  [ "${FUZZ_FRESH:-0}" = 1 ] && scratch="$build/fuzz-corpus-fresh/$target" && rm -rf "$scratch"
  mkdir -p "$scratch"
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  log="$build/fuzz-$target.log"
  echo "fuzz: $target for ${seconds}s"
  start=$(date +%s)
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "${dict[@]}" "$scratch" "fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -n 1)
  if [ "$status" -eq 0 ]; then
    crashes=0
    echo "fuzz: $target passed, ${runs:-?} runs in ${took}s"
  else
    crashes=1  # libFuzzer stops at the first one; its input is in $artifacts
    echo "fuzz: $target FAILED; see $log and $artifacts" >&2
  fi
  printf '%s\n%-22s %12s %8s %8s\n' "$([ "$status" -eq 0 ] && echo passed || echo failed)" \
    "$target" "${runs:-?}" "$took" "$crashes" >"$result"
}

# Each target runs on a core of its own, FUZZ_PARALLEL (the build's jobs) at a time: a
# target is one process of one thread, so its executions are those of a run alone.
parallel=${FUZZ_PARALLEL:-${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}}
running=0
for target in "${targets[@]}"; do
  rm -f "$build/fuzz-$target.result"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

for target in "${targets[@]}"; do
  result="$build/fuzz-$target.result"
  if [ ! -f "$result" ]; then
    failed+=("$target")
    report+=("$(printf '%-22s %12s %8s %8s' "$target" - - "no result")")
    continue
  fi
  if [ "$(head -n 1 "$result")" != passed ]; then
    failed+=("$target")
    [ -f "$build/fuzz-$target.log" ] && { echo "--- fuzz: $target" >&2; tail -n 30 "$build/fuzz-$target.log" >&2; }
  fi
  report+=("$(sed -n 2p "$result")")
done

echo "fuzz: $(printf '%-22s %12s %8s %8s' target executions seconds crashes)"
for line in "${report[@]}"; do echo "fuzz: $line"; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds}s without a crash"
