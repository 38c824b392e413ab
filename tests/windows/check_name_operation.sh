#!/usr/bin/env bash
# Checks which host operation a compiled gateway reads the file name with:
# the object must call WANTED and not call UNWANTED.
#   check_name_operation.sh NM OBJECT WANTED UNWANTED
set -euo pipefail
nm="$1"
object="$2"
wanted="$3"
unwanted="$4"
# Text is searched through a here-string, not a pipe: grep -q stops reading at
# its first match, and a writer still writing then dies of SIGPIPE, which
# pipefail turns into a failed search.
undefined="$("$nm" -u "$object" | awk '{print $NF}')"
status=0
if ! grep -qx "$wanted" <<< "$undefined"; then
  echo "FAIL: $(basename "$object") does not call $wanted"
  status=1
fi
if grep -qx "$unwanted" <<< "$undefined"; then
  echo "FAIL: $(basename "$object") calls $unwanted"
  status=1
fi
[ $status -eq 0 ] && echo "calls $wanted, not $unwanted"
exit $status
