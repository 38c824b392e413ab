#!/usr/bin/env bash
# Compiles every C++ source of the module in the given folders of the
# checkout and the folders below them (the reader's rooms) with -std=c++17
# -pedantic and all warnings as errors, one file at a time, as a compiler a
# user may have would take it.
#   check_pedantic.sh COMPILER ROOT "FOLDER..." [FLAG...]
# The folders are read when the check runs, so new files are checked too.
set -uo pipefail
compiler="$1"
root="$2"
folders="$3"
shift 3
"$compiler" --version | head -n 1
status=0
count=0
for folder in $folders; do
  while read -r source; do
    [ -n "$source" ] || continue
    count=$((count + 1))
    if ! "$compiler" -std=c++17 -pedantic -Wall -Wextra -Werror -O2 -I "$root" "$@" -c -o /dev/null "$source"; then
      echo "FAIL: ${source#$root/}"
      status=1
    fi
  done <<< "$(find "$root/$folder" -name '*.cpp' | LC_ALL=C sort)"
done
if [ "$count" -eq 0 ]; then
  echo "FAIL: no sources in $folders"
  exit 1
fi
echo "$count source(s) compiled"
exit $status
