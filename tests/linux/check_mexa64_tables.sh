#!/usr/bin/env bash
# Reads the dynamic tables of loadkvf.mexa64 with objdump and checks what
# MATLAB on Linux needs: it exports mexFunction alone; it needs libmx.so,
# libmex.so, the C library's own objects and the system's libgcc_s.so.1 (the
# unwinder MATLAB's own exceptions go through), not libstdc++ (it is linked
# in), and carries no library search path; it needs no symbol version of
# glibc above 2.17 (CentOS 7), of libgcc_s none but the old ones listed
# below, and none of any other library (GLIBCXX, CXXABI).
#   check_mexa64_tables.sh OBJDUMP MODULE
set -euo pipefail
objdump="$1"
module="$2"
newest_allowed="2.17"
allowed_gcc_versions="GCC_3.0 GCC_3.3 GCC_4.2.0"
source "$(dirname "${BASH_SOURCE[0]}")/../support/module_tables.sh"

symbols="$("$objdump" -T "$module")"
# Defined dynamic symbols: "address flags section size version name".
check_exports "$module" "$(printf '%s\n' "$symbols" | awk '$NF != "" && /^[0-9a-f]+ / && !/\*UND\*/ {print $NF}' | sort -u)"
needed="$("$objdump" -p "$module" | awk '$1 == "NEEDED" {print $2}' | sort -u)"
check_libraries "$module" needs "$needed" "libmx.so libmex.so" \
  "libmx.so libmex.so libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 ld-linux-x86-64.so.2 libgcc_s.so.1" \
  "neither MATLAB's, the C library's nor libgcc_s"

# The unwinder must be the system's: one of the module's own, unwinding an
# exception that the host's libgcc_s raised, aborts at the module's first frame
# with a cleanup. Every such frame ends in a call of _Unwind_Resume.
if ! grep -qx libgcc_s.so.1 <<< "$needed" ||
   ! grep -Eq '\*UND\*.*\(GCC_3\.0\) +_Unwind_Resume$' <<< "$symbols"; then
  echo "FAIL: $module carries an unwinder of its own: it must take _Unwind_Resume from the system's libgcc_s.so.1"
  status=1
fi

search_path="$("$objdump" -p "$module" | awk '$1 == "RPATH" || $1 == "RUNPATH" {print $2}')"
if [ -n "$search_path" ]; then
  echo "FAIL: $module carries a library search path ($search_path): MATLAB's own libmx.so and libmex.so must be found"
  status=1
fi

versions="$(printf '%s\n' "$symbols" | grep -o '(\?[A-Z]*_[0-9][0-9.]*)\? ' | tr -d '() ' | sort -u || true)"
gcc_versions="$(printf '%s\n' "$versions" | grep '^GCC_' || true)"
echo "libgcc_s versions needed: $(echo $gcc_versions) (allowed: $allowed_gcc_versions)"
for version in $gcc_versions; do
  case " $allowed_gcc_versions " in
    *" $version "*) ;;
    *) echo "FAIL: needs $version of libgcc_s: $(printf '%s\n' "$symbols" | grep -F "($version)" | awk '{print $NF}' | tr '\n' ' ')"
       status=1 ;;
  esac
done
foreign="$(printf '%s\n' "$versions" | grep -v '^GLIBC_' | grep -v '^GCC_' || true)"
if [ -n "$foreign" ]; then
  echo "FAIL: symbol versions of other libraries: $(echo $foreign)"
  printf '%s\n' "$symbols" | grep -F "$(printf '%s\n' "$foreign" | head -n 1)" | head -n 5
  status=1
fi
newest="$(printf '%s\n' "$versions" | grep '^GLIBC_[0-9]' | sed 's/^GLIBC_//' | sort -V | tail -n 1)"
echo "newest glibc version needed: GLIBC_$newest (allowed up to GLIBC_$newest_allowed)"
if [ "$(printf '%s\n%s\n' "$newest" "$newest_allowed" | sort -V | tail -n 1)" != "$newest_allowed" ]; then
  printf '%s\n' "$versions" | grep '^GLIBC_[0-9]' | sed 's/^GLIBC_//' | sort -V | while read -r version; do
    if [ "$(printf '%s\n%s\n' "$version" "$newest_allowed" | sort -V | tail -n 1)" != "$newest_allowed" ]; then
      echo "FAIL: needs GLIBC_$version: $(printf '%s\n' "$symbols" | grep -F "GLIBC_$version" | awk '{print $NF}' | tr '\n' ' ')"
    fi
  done
  status=1
fi
exit $status
