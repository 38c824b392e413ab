#!/usr/bin/env bash
# Builds loadkvf for GNU Octave and loads the bundled example with it: prints
# what it read and writes a PNG preview of "image" and "raw".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash tools/install-deps.sh demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$(nproc)" --target loadkvf_octave loadkvf_octave_help >/dev/null
octave-cli --norc --no-history --no-window-system --eval \
  "addpath('build/octave'); addpath('examples'); kvf_show_example('examples/example.kvf', 'build/example-preview.png');"
