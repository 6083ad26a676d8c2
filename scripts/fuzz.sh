#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) in build-fuzz/
# and runs each for a bounded time, as many side by side as there are processors, starting from
# its seeds in tests/fuzz/corpus/<name>/.
#
#   ./scripts/fuzz.sh            about a minute per target (what CI runs)
#   ./scripts/fuzz.sh 1800       half an hour per target
#
# Fails on the first finding: a crash, a sanitizer report, a broken property, a slow input or
# one that eats memory. The input is left in build-fuzz/findings/ as <name>-crash-<hash> (or
# -timeout-, -oom-, -leak-) and the fuzzer's report above it; rerun it with
#   build-fuzz/fuzz/fuzz_<name> build-fuzz/findings/<name>-crash-<hash>
# Inputs found along the way that reach new code are kept in build-fuzz/corpus/<name>/, so a
# later run starts from them.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds-per-target]" >&2
  exit 2
fi
targets=(script_parser config_loader number_parser keyword_splitter template_file)

./scripts/install-deps.sh

build=build-fuzz
start=$SECONDS
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DZERIVO_BUILD_FUZZERS=ON -DZERIVO_BUILD_TESTS=OFF -DZERIVO_BUILD_UI=OFF >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}"
echo "fuzz: built in $((SECONDS - start)) s"

export OMP_THREAD_LIMIT=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings"

# One target: its log in findings/<name>.log, its result (ok or FAILED) in findings/<name>.result.
fuzz_target() {
  local t=$1
  mkdir -p "$build/corpus/$t"
  local log="$build/findings/$t.log"
  local dict=()
  if [ -f "tests/fuzz/$t.dict" ]; then
    dict=(-dict="tests/fuzz/$t.dict")
  fi
  # New inputs go to the first folder (the build's); the seeds in the source tree stay as they are.
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "${dict[@]}" \
      "$build/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    echo ok >"$build/findings/$t.result"
  else
    echo FAILED >"$build/findings/$t.result"
  fi
}

# Each fuzzer works on one processor, so as many run side by side as there are processors.
# (nproc counts OMP_THREAD_LIMIT in, so it is left out here.)
parallel=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
running=0
for t in "${targets[@]}"; do
  rm -f "$build/findings/$t.result"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz: $t for $seconds s"
  fuzz_target "$t" &
  running=$((running + 1))
done
wait

summary=()
status=0
for t in "${targets[@]}"; do
  log="$build/findings/$t.log"
  result=$(cat "$build/findings/$t.result" 2>/dev/null || echo FAILED)
  if [ "$result" != ok ]; then
    status=1
    echo "fuzz: $t failed; the end of its report:"
    tail -n 60 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$t: ${runs:-?} inputs, $result")
done

echo "fuzz: ${#targets[@]} targets, $seconds s each, $parallel at a time, $((SECONDS - start)) s in all"
printf '  %s\n' "${summary[@]}"
exit $status
