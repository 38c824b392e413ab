#!/usr/bin/env bash
# Runs a writekvf check on a file system that is full: a 64 KB tmpfs of its
# own, mounted for the run and always unmounted. Mounting needs root; where
# it is not allowed the check is skipped (exit 77, which CTest reports as
# skipped), saying why.
#   on_a_full_disk.sh OCTAVE_CLI OCTAVE_CODE
# OCTAVE_CODE finds the mounted folder in the variable full_disk.
set -uo pipefail
octave_cli="$1"
code="$2"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting a tmpfs needs root"
  exit 77
fi
folder="$(mktemp -d)"
mounted=0
cleanup() {
  if [ $mounted -eq 1 ]; then
    umount "$folder" || umount -l "$folder"
  fi
  rmdir "$folder"
}
trap cleanup EXIT
if ! reason="$(mount -t tmpfs -o size=64k,mode=0755 loadkvf-full-disk "$folder" 2>&1)"; then
  echo "skipped: cannot mount a tmpfs here: $reason"
  exit 77
fi
mounted=1
"$octave_cli" --norc --no-history --no-window-system --eval "full_disk = '$folder'; $code"
