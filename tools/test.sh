#!/usr/bin/env bash
# Builds everything (unit tests, their ASan+UBSan twin, the Octave module) and
# runs every test: the unit tests in the test host, the fuzz corpus replay and
# the Octave tests; the unit tests and the replay once more in a build with
# only the scalar byte classes, and once more cross-built for 64-bit ARM under
# qemu-aarch64; then fuzzes the module against the plain model for two
# minutes under ASan+UBSan. Also cross-builds the Windows module
# build/windows/loadkvf.mexw64 with MinGW-w64, checks its export and import
# tables and runs it under Wine, and builds build/linux/loadkvf.mexa64 for
# MATLAB on Linux, checks its dynamic tables and runs it through dlopen. Makes
# the release archives into dist/ with tools/package.sh (the CTest runs check
# them: the Octave package installed with pkg install, the MATLAB archive
# unpacked).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The build without SSE2 (as on ARM, or MSVC without it): unit tests and the corpus replay.
cmake -S . -B build/scalar -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DLOADKVF_SCALAR_ONLY=ON \
  -DLOADKVF_SANITIZERS=OFF -DLOADKVF_OCTAVE=OFF
cmake --build build/scalar -j "$(nproc)"
ctest --test-dir build/scalar --output-on-failure -j "$(nproc)"

# 64-bit ARM (what a Mac with Apple silicon or an ARM Linux machine builds):
# cross-built with GoogleTest from its sources, the unit tests and the corpus
# replay run under qemu-aarch64, and the x86 vector files checked to be empty.
cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DLOADKVF_SANITIZERS=OFF -DLOADKVF_OCTAVE=OFF
cmake --build build/aarch64 -j "$(nproc)"
ctest --test-dir build/aarch64 --output-on-failure -j "$(nproc)"

# loadkvf.mexa64 first: the MATLAB archive, checked in the Windows build, holds it.
cmake -S . -B build/linux -DLOADKVF_MEXA64=ON -DCMAKE_BUILD_TYPE=Release -DLOADKVF_SANITIZERS=OFF
cmake --build build/linux -j "$(nproc)"
ctest --test-dir build/linux --output-on-failure

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DLOADKVF_SANITIZERS=OFF
cmake --build build/windows -j "$(nproc)"
ctest --test-dir build/windows --output-on-failure

bash tools/package.sh
bash tools/fuzz.sh 120
