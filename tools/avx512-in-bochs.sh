#!/usr/bin/env bash
# Runs the AVX-512 plain line converter's own machine code on an emulated
# processor that has AVX-512, for machines that lack it (where the tests run
# its logic only through tests/emulated_avx512). tests/bochs_avx512 is built
# into a program that needs no operating system, booted by GRUB from a CD
# image in bochs; it checks the converter, compiled as the module compiles it,
# on generated texts against a byte-by-byte reading and the scalar converter,
# and prints through bochs's debug port. Installs its Debian packages when
# missing (tools/install-deps.sh bochs).
#
#   avx512-in-bochs.sh [--texts N] [--seed N] [--model NAME] [--converter FILE]
#
#   --texts      generated texts (2000: about a minute, 268,000 runs)
#   --seed       the generator's seed (1)
#   --model      bochs's processor model (tigerlake; corei7_icelake_u also has
#                the sets; corei7_skylake_x lacks VBMI)
#   --converter  check this copy of plain_lines_avx512.cpp instead
#
# Exits 0 when every run passed, 1 otherwise.
set -euo pipefail

texts=2000
seed=1
model=tigerlake
converter=""
while [ $# -gt 0 ]; do
  case "$1" in
    --texts) texts=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --model) model=$2; shift 2 ;;
    --converter) converter=$(realpath "$2"); shift 2 ;;
    *) echo "avx512-in-bochs.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
repo=$(pwd)
converter=${converter:-reader/convert/avx512/plain_lines_avx512.cpp}

bash tools/install-deps.sh bochs

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources=tests/bochs_avx512
mkdir -p "$work/iso/boot/grub"

# The converters with the module's optimisation and their own targets; what
# a program without a C library needs besides (no exceptions, no stack
# protector, fixed addresses).
flags=(-std=c++17 -O2 -Wall -Wextra -Werror -I"$repo" -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-stack-protector -fno-pic -fno-pie -mno-red-zone -fcf-protection=none)
g++ "${flags[@]}" -c "$converter" -o "$work/avx512.o"
g++ "${flags[@]}" -c reader/convert/scalar/plain_lines_scalar.cpp -o "$work/scalar.o"
g++ "${flags[@]}" -ffreestanding -DLOADKVF_BOCHS_SEED="$seed" -DLOADKVF_BOCHS_TEXTS="$texts" \
  -c "$sources/harness.cpp" -o "$work/harness.o"
g++ "${flags[@]}" -ffreestanding -fno-tree-loop-distribute-patterns -c "$sources/freestanding.cpp" \
  -o "$work/freestanding.o"
g++ -c "$sources/boot.S" -o "$work/boot.o"
g++ -nostdlib -static -no-pie -Wl,-n -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,-T,"$sources/link.ld" \
  -o "$work/iso/boot/harness.elf" "$work/boot.o" "$work/harness.o" "$work/avx512.o" "$work/scalar.o" \
  "$work/freestanding.o" -lgcc
cp "$sources/grub.cfg" "$work/iso/boot/grub/grub.cfg"
grub-mkrescue -o "$work/harness.iso" "$work/iso" >"$work/mkrescue.log" 2>&1 || {
  cat "$work/mkrescue.log" >&2
  exit 1
}

cat >"$work/bochsrc" <<BOCHSRC
megs: 64
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=cdrom, path=$work/harness.iso, status=inserted
boot: cdrom
cpu: model=$model, count=1, reset_on_triple_fault=0
display_library: sdl2
port_e9_hack: enabled=1
speaker: enabled=0
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=report
debug: action=ignore
clock: sync=none
BOCHSRC

# Debian's bochs starts in its debugger: "c" runs the machine, which stops
# bochs through the shutdown port when done (or on a fault); "quit" ends a
# run that fell back to the prompt. The SDL display is a dummy one.
started=$(date +%s)
status=0
printf 'c\nquit\n' | SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 bochs -q -f "$work/bochsrc" \
  >"$work/output.txt" 2>"$work/errors.txt" || status=$?
elapsed=$(($(date +%s) - started))

grep -a -E '^(bochs avx512|FAIL|FAULT|  [0-9]+ texts|the processor lacks|XCR0)' "$work/output.txt" || true
echo "bochs ran ${elapsed} s (model $model)"
fault=$(grep -a -o -E '^FAULT vector [0-9]+ error 0x[0-9a-f]+ at 0x[0-9a-f]+' "$work/output.txt" | awk '{print $NF}' ||
  true)
if [ -n "$fault" ]; then
  echo "the faulting instruction is in $(addr2line -f -C -e "$work/iso/boot/harness.elf" "$fault" | head -n 1)"
fi
if grep -a -q -E '^(FAIL|FAULT)' "$work/output.txt" ||
  ! grep -a -q -E '^bochs avx512: [1-9][0-9]* passed, 0 failed$' "$work/output.txt"; then
  if [ "$status" -eq 124 ]; then
    echo "bochs did not finish within 900 s" >&2
  fi
  echo "--- the end of bochs's log:" >&2
  tail -n 20 "$work/bochs.log" >&2 || true
  exit 1
fi
