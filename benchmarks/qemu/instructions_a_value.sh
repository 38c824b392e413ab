#!/usr/bin/env bash
# Instructions a value of the 64-bit ARM build's routines, counted under
# qemu-aarch64 with the plugin count_instructions.c (built here with the
# host's cc), each as the difference of two runs of a whole program that do
# the same work once and more times, over the values of the extra work:
#   - the plain line converters, scalar and NEON, on LF and CRLF lines of
#     0..65535 (plain_lines_benchmark repeat, once and three times);
#   - the reader on one thread (loadkvf_benchmark read-once, a file of N and
#     one of 2N values, 100 a row) for forms of value lines: with every routine
#     scalar (BUILD_SCALAR, -DLOADKVF_NO_VECTOR_CODE=ON), with the NEON byte
#     classes and the rest scalar (BUILD, routines capped at scalar), and
#     all NEON (BUILD);
#   - the whole-rows layouts, scalar and NEON (loadkvf_benchmark
#     lay-repeatedly, 1000 by 1000, once and three times).
#   bash benchmarks/qemu/instructions_a_value.sh [BUILD [BUILD_SCALAR [VALUES]]]
# (build/aarch64, build/aarch64-scalar, 200000).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/aarch64}"
scalar_build="${2:-$root/build/aarch64-scalar}"
values="${3:-200000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -shared -fPIC -Wall -Wextra -Werror -o "$work/libcount_instructions.so" "$root/benchmarks/qemu/count_instructions.c"

count() {   # PROGRAM ARGUMENTS...: its instructions
  qemu-aarch64 -L /usr/aarch64-linux-gnu -plugin "$work/libcount_instructions.so,outfile=$work/count" "$@" > /dev/null
  cat "$work/count"
}

per() {   # INSTRUCTIONS_A INSTRUCTIONS_B VALUES: (b - a) / values
  awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.2f", (b - a) / n }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "instructions a value under $(qemu-aarch64 --version | head -1)"
echo "plain line converters, $values lines of 0..65535:"
for ends in LF CRLF; do
  scalar="$(per "$(count "$build/benchmarks/plain_lines_benchmark" repeat scalar "$ends" "$values" 1)" \
                "$(count "$build/benchmarks/plain_lines_benchmark" repeat scalar "$ends" "$values" 3)" $((2 * values)))"
  neon="$(per "$(count "$build/benchmarks/plain_lines_benchmark" repeat NEON "$ends" "$values" 1)" \
              "$(count "$build/benchmarks/plain_lines_benchmark" repeat NEON "$ends" "$values" 3)" $((2 * values)))"
  printf '  %-5s scalar %6s   NEON %6s (%sx the scalar)\n' "$ends" "$scalar" "$neon" "$(ratio "$neon" "$scalar")"
done

write_file() {   # FORM COUNT FILE: COUNT values 0..65535 a line, 100 a row
  awk -v form="$1" -v n="$2" 'BEGIN {
    printf "P2\n# form\n100 %d\n", n / 100
    state = 12345
    for (k = 0; k < n; ++k) {
      state = (state * 1103515245 + 12345) % 2147483648
      v = int(state / 65536) % 65536
      if (form == "LF") printf "%d\n", v
      else if (form == "CRLF") printf "%d\r\n", v
      else if (form == "leading-blank") printf " %d\n", v
      else if (form == "plus") printf "+%d\n", v
      else if (form == "trailing-blank") printf "%d \n", v
      else if (form == "every-8th-odd") printf (k % 8 == 7 ? "%d \n" : "%d\n"), v
      else if (form == "minus") printf "-%d\n", v
      else if (form == "10-digits") printf "%d%05d\n", 10000 + v % 11474, v % 100000
    }
  }' > "$3"
}

echo "the reader on one thread, one file of $values and one of $((2 * values)) values:"
printf '  %-15s %9s %13s %9s\n' form "all scalar" "NEON classes" "all NEON"
for form in LF CRLF minus 10-digits every-8th-odd plus leading-blank trailing-blank; do
  write_file "$form" "$values" "$work/small.kvf"
  write_file "$form" $((2 * values)) "$work/large.kvf"
  reader() {   # BUILD [SET]
    per "$(count "$1/benchmarks/loadkvf_benchmark" read-once "$work/small.kvf" ${2:+"$2"})" \
        "$(count "$1/benchmarks/loadkvf_benchmark" read-once "$work/large.kvf" ${2:+"$2"})" "$values"
  }
  printf '  %-15s %9s %13s %9s\n' "$form" "$(reader "$scalar_build")" "$(reader "$build" scalar)" "$(reader "$build")"
done

echo "whole-rows layouts, 1000 by 1000 values:"
for set in scalar NEON; do
  printf '  %-7s %6s\n' "$set" "$(per "$(count "$build/benchmarks/loadkvf_benchmark" lay-repeatedly "$set" 1000 1000 1)" \
                                   "$(count "$build/benchmarks/loadkvf_benchmark" lay-repeatedly "$set" 1000 1000 3)" 2000000)"
done
