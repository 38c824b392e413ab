#!/usr/bin/env bash
# Builds everything (unit tests, their ASan+UBSan twin, the Octave module) and
# runs every test: the unit tests in the test host, the fuzz corpus replay and
# the Octave tests; then fuzzes the module against the plain model for two
# minutes under ASan+UBSan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
bash tools/fuzz.sh 120
