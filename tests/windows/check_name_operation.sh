#!/usr/bin/env bash
# Checks which host operation a compiled gateway reads the file name with:
# the object must call WANTED and not call UNWANTED.
#   check_name_operation.sh NM OBJECT WANTED UNWANTED
set -euo pipefail
nm="$1"
object="$2"
wanted="$3"
unwanted="$4"
undefined="$("$nm" -u "$object" | awk '{print $NF}')"
status=0
if ! printf '%s\n' "$undefined" | grep -qx "$wanted"; then
  echo "FAIL: $(basename "$object") does not call $wanted"
  status=1
fi
if printf '%s\n' "$undefined" | grep -qx "$unwanted"; then
  echo "FAIL: $(basename "$object") calls $unwanted"
  status=1
fi
[ $status -eq 0 ] && echo "calls $wanted, not $unwanted"
exit $status
