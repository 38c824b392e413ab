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

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOADKVF_FUZZER=ON -DLOADKVF_OCTAVE=OFF -DLOADKVF_SANITIZERS=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target loadkvf_fuzzer

mkdir -p build-fuzz/corpus build-fuzz/findings
options=(-dict=tests/fuzz/kvf.dict -max_len=8192 -max_total_time="$seconds"
         -artifact_prefix=build-fuzz/findings/ -print_final_stats=1)
if [ "$processes" -gt 1 ]; then
  options+=(-fork="$processes")
fi
status=0
build-fuzz/tests/fuzz/loadkvf_fuzzer "${options[@]}" build-fuzz/corpus tests/fuzz/corpus tests/fuzz/regressions \
  > build-fuzz/fuzz.log 2>&1 || status=$?
grep -E '^stat::|^#[0-9]+ +DONE|INFO: fuzzed for' build-fuzz/fuzz.log || true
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
