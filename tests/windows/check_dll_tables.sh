#!/usr/bin/env bash
# Reads a Windows DLL's export and import tables with objdump -p and checks
# that it exports mexFunction alone and imports only libmx.dll, libmex.dll and
# DLLs that every Windows has.
#   check_dll_tables.sh OBJDUMP DLL
set -euo pipefail
objdump="$1"
dll="$2"
table="$("$objdump" -p "$dll")"

exports="$(printf '%s\n' "$table" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}')"
echo "exports: $(echo $exports)"
if [ "$exports" != "mexFunction" ]; then
  echo "FAIL: $dll must export mexFunction and nothing else"
  exit 1
fi

# Text is searched through a here-string, not a pipe: grep -q stops reading at
# its first match, and a writer still writing then dies of SIGPIPE, which
# pipefail turns into a failed search.
imports="$(printf '%s\n' "$table" | awk '/DLL Name:/ {print $3}' | sort -u)"
echo "imports: $(echo $imports)"
status=0
for required in libmx.dll libmex.dll; do
  if ! grep -qx "$required" <<< "$imports"; then
    echo "FAIL: $dll does not import $required"
    status=1
  fi
done
while read -r name; do
  case "$(printf '%s' "$name" | tr 'A-Z' 'a-z')" in
    libmx.dll|libmex.dll|kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll|ntdll.dll|advapi32.dll|user32.dll|ws2_32.dll) ;;
    *) echo "FAIL: $dll imports $name, which is neither MATLAB's nor a Windows system DLL"; status=1 ;;
  esac
done <<< "$imports"
exit $status
