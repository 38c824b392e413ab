#!/usr/bin/env bash
# Line and branch coverage of the reader and gateway reached by the fuzz
# corpus: replays build-fuzz/corpus (what tools/fuzz.sh found), the seeds and
# the regressions through a clang build with coverage, then prints llvm-cov's
# report for reader/ and gateway/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

CC=clang CXX=clang++ cmake -S . -B build-coverage -DCMAKE_BUILD_TYPE=Debug -DLOADKVF_SANITIZERS=OFF \
  -DLOADKVF_OCTAVE=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build build-coverage -j "$(nproc)" --target loadkvf_replay_corpus >/dev/null
rm -f build-coverage/replay.profraw
corpora=(tests/fuzz/corpus tests/fuzz/regressions)
if [ -d build-fuzz/corpus ]; then
  corpora+=(build-fuzz/corpus)
fi
LLVM_PROFILE_FILE=build-coverage/replay.profraw build-coverage/tests/fuzz/loadkvf_replay_corpus "${corpora[@]}"
llvm-profdata merge -sparse build-coverage/replay.profraw -o build-coverage/replay.profdata
llvm-cov report build-coverage/tests/fuzz/loadkvf_replay_corpus -instr-profile=build-coverage/replay.profdata \
  $(find reader -name '*.cpp') gateway/*.cpp
