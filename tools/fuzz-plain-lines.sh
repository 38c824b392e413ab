#!/usr/bin/env bash
# Builds the plain value line fuzzer with clang (ASan+UBSan) and runs it:
# every converter this machine has (scalar, SSE2, AVX2, AVX-512) against a
# byte-by-byte reading, on each input: bash tools/fuzz-plain-lines.sh [runs] [processes]
# (runs per process, default 10000000 in one). A difference, a read past
# either end of the bytes or a sanitizer report fails the run; the input is
# kept under build-fuzz/plain-findings/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
runs="${1:-10000000}"
processes="${2:-1}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOADKVF_FUZZER=ON -DLOADKVF_OCTAVE=OFF -DLOADKVF_SANITIZERS=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target loadkvf_plain_lines_fuzzer

mkdir -p build-fuzz/plain-corpus build-fuzz/plain-findings
options=(-dict=tests/fuzz/plain_lines.dict -max_len=2048 -runs="$runs" -artifact_prefix=build-fuzz/plain-findings/
         -print_final_stats=1)
status=0
if [ "$processes" -gt 1 ]; then
  (cd build-fuzz && ./tests/fuzz/loadkvf_plain_lines_fuzzer -jobs="$processes" -workers="$processes" \
     -dict=../tests/fuzz/plain_lines.dict -max_len=2048 -runs="$runs" -artifact_prefix=plain-findings/ \
     -print_final_stats=1 plain-corpus ../tests/fuzz/corpus > plain-fuzz.log 2>&1) || status=$?
  cat build-fuzz/fuzz-*.log > build-fuzz/plain-fuzz.log
else
  build-fuzz/tests/fuzz/loadkvf_plain_lines_fuzzer "${options[@]}" build-fuzz/plain-corpus tests/fuzz/corpus \
    > build-fuzz/plain-fuzz.log 2>&1 || status=$?
fi
grep -E 'fuzzing the|not fuzzed|^stat::number_of_executed_units|^#[0-9]+ +DONE' build-fuzz/plain-fuzz.log | sort -u || true
if [ "$status" -ne 0 ]; then
  echo "plain lines fuzzing found a failing input (exit $status):"
  grep -E 'plain lines differ|^input|ERROR:|SUMMARY' build-fuzz/plain-fuzz.log | head -20 || true
  exit 1
fi
