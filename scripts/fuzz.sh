#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) in build-fuzz/
# and runs each for a bounded time, starting from its seeds in tests/fuzz/corpus/<name>/.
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
summary=()
status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  log="$build/findings/$t.log"
  echo "fuzz: $t for $seconds s"
  dict=()
  if [ -f "tests/fuzz/$t.dict" ]; then
    dict=(-dict="tests/fuzz/$t.dict")
  fi
  # New inputs go to the first folder (the build's); the seeds in the source tree stay as they are.
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "${dict[@]}" \
      "$build/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 60 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$t: ${runs:-?} inputs, $result")
done

echo "fuzz: ${#targets[@]} targets, $seconds s each, $((SECONDS - start)) s in all"
printf '  %s\n' "${summary[@]}"
exit $status
