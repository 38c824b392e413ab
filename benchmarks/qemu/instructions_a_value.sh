#!/usr/bin/env bash
# Instructions a value of the plain line converters of the 64-bit ARM build,
# counted under qemu-aarch64 with the plugin count_instructions.c (built
# here with the host's cc): each converter converts the same text of LF and
# of CRLF lines (values 0..65535) once and three times in a run of its own;
# the difference of the two counts, over twice the lines, is the
# converter's instructions a value, the text's making and checking left out.
#   bash benchmarks/qemu/instructions_a_value.sh [BUILD [LINES]]
# BUILD: the ARM build (build/aarch64), which has benchmarks/plain_lines_benchmark.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/aarch64}"
lines="${2:-1000000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -shared -fPIC -Wall -Wextra -Werror -o "$work/libcount_instructions.so" "$root/benchmarks/qemu/count_instructions.c"

count() {   # SET ENDS ROUNDS: the program's instructions
  qemu-aarch64 -L /usr/aarch64-linux-gnu -plugin "$work/libcount_instructions.so,outfile=$work/count" \
    "$build/benchmarks/plain_lines_benchmark" repeat "$1" "$2" "$lines" "$3" > /dev/null
  cat "$work/count"
}

printf '%s lines of 0..65535, instructions a value (qemu-aarch64, %s)\n' "$lines" "$(qemu-aarch64 --version | head -1)"
for ends in LF CRLF; do
  scalar=""
  for set in scalar NEON; do
    once="$(count "$set" "$ends" 1)"
    thrice="$(count "$set" "$ends" 3)"
    perValue="$(awk -v a="$once" -v b="$thrice" -v n="$lines" 'BEGIN { printf "%.2f", (b - a) / (2 * n) }')"
    if [ -z "$scalar" ]; then
      scalar="$perValue"
      printf '  %-4s %-7s %7s\n' "$ends" "$set" "$perValue"
    else
      printf '  %-4s %-7s %7s   (%.2fx the scalar converter'"'"'s)\n' "$ends" "$set" "$perValue" \
        "$(awk -v a="$perValue" -v b="$scalar" 'BEGIN { print a / b }')"
    fi
  done
done
