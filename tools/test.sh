#!/usr/bin/env bash
# Builds everything (unit tests, their ASan+UBSan twin, the Octave module) and
# runs every test: the unit tests in the test host, the fuzz corpus replay and
# the Octave tests; then fuzzes the module against the plain model for two
# minutes under ASan+UBSan. Also cross-builds the Windows module
# build/windows/loadkvf.mexw64 with MinGW-w64, checks its export and import
# tables and runs it under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DLOADKVF_SANITIZERS=OFF
cmake --build build/windows -j "$(nproc)"
ctest --test-dir build/windows --output-on-failure
bash tools/fuzz.sh 120
