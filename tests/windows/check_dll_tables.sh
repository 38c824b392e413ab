#!/usr/bin/env bash
# Reads a Windows DLL's export and import tables with objdump -p and checks
# that it exports mexFunction alone and imports only libmx.dll, libmex.dll and
# DLLs that every Windows has.
#   check_dll_tables.sh OBJDUMP DLL
set -euo pipefail
objdump="$1"
dll="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/module_tables.sh"
table="$("$objdump" -p "$dll")"

check_exports "$dll" "$(printf '%s\n' "$table" |
  awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}')"
check_libraries "$dll" imports "$(printf '%s\n' "$table" | awk '/DLL Name:/ {print $3}' | sort -u)" "libmx.dll libmex.dll" \
  "libmx.dll libmex.dll kernel32.dll msvcrt.dll ucrtbase.dll api-ms-win-*.dll ntdll.dll advapi32.dll user32.dll ws2_32.dll" \
  "neither MATLAB's nor a Windows system DLL"
exit $status
