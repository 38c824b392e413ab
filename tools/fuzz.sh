#!/usr/bin/env bash
# Builds the libFuzzer target with clang (ASan+UBSan) and fuzzes loadkvf
# against the plain model: bash tools/fuzz.sh [seconds] [processes]
# A difference, crash, leak or sanitizer report fails the run and prints the
# input; the input is also kept under build-fuzz/findings/. Copy it to
# tests/fuzz/regressions/ so that every test run replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-120}"
processes="${2:-1}"

# The build's output goes to build-fuzz/build.log, shown only when it fails.
mkdir -p build-fuzz
if ! { CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DLOADKVF_FUZZER=ON -DLOADKVF_OCTAVE=OFF -DLOADKVF_SANITIZERS=OFF -DBUILD_TESTING=OFF &&
       cmake --build build-fuzz -j "${LOADKVF_JOBS:-$(nproc)}" --target loadkvf_fuzzer; } > build-fuzz/build.log 2>&1; then
  echo "the fuzzer's build failed; the last 80 lines of build-fuzz/build.log:"
  tail -n 80 build-fuzz/build.log
  exit 1
fi

mkdir -p build-fuzz/corpus build-fuzz/findings
options=(-dict=tests/fuzz/kvf.dict -max_len=8192 -max_total_time="$seconds"
         -artifact_prefix=build-fuzz/findings/ -print_final_stats=1)
if [ "$processes" -gt 1 ]; then
  options+=(-fork="$processes")
fi
status=0
touch build-fuzz/started.stamp   # the findings of this run are the files newer than it
build-fuzz/tests/fuzz/loadkvf_fuzzer "${options[@]}" build-fuzz/corpus tests/fuzz/corpus tests/fuzz/regressions \
  > build-fuzz/fuzz.log 2>&1 || status=$?
# One line: how many inputs ran, how many were new, what was found
# (libFuzzer's stat:: lines are in build-fuzz/fuzz.log).
fuzz_stat() {
  sed -n "s/^stat::$1: *\([0-9]*\).*/\1/p" build-fuzz/fuzz.log | tail -n 1
}
inputs="$(fuzz_stat number_of_executed_units)"
if [ -z "$inputs" ]; then   # no stat:: lines (as in fork mode): the count of the last status line
  inputs="$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' build-fuzz/fuzz.log | tail -n 1)"
fi
new_inputs="$(fuzz_stat new_units_added)"
findings="$(find build-fuzz/findings -type f -newer build-fuzz/started.stamp | wc -l)"
echo "fuzzed for $seconds s: ${inputs:-?} inputs run${new_inputs:+ ($new_inputs new to the corpus)}," \
  "$findings new findings (build-fuzz/findings/), exit $status"
if [ "$status" -ne 0 ]; then
  echo "fuzzing found a failing input (exit $status):"
  grep -E 'differs from the model|^input|ERROR:|SUMMARY' build-fuzz/fuzz.log | head -20 || true
  for finding in build-fuzz/findings/*; do
    [ -f "$finding" ] || continue
    echo "--- $finding"
    od -c "$finding" | head -40
  done
  exit 1
fi
