#!/usr/bin/env bash
# The module uses no <filesystem>: GCC 8 (MATLAB's MinGW-w64) needs
# -lstdc++fs for it, and older C++ runtimes fail on long Windows paths.
#   check_no_filesystem.sh ROOT "FOLDER..."
set -uo pipefail
root="$1"
folders="$2"
found=""
for folder in $folders; do
  while read -r source; do
    [ -n "$source" ] || continue
    if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<filesystem>' "$source"; then
      found="$found ${source#$root/}"
    fi
  done <<< "$(find "$root/$folder" \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)"
done
if [ -n "$found" ]; then
  echo "FAIL: <filesystem> included by$found"
  exit 1
fi
echo "no module source includes <filesystem>"
