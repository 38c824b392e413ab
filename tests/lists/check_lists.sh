#!/bin/bash
# The lists kept in more than one place, checked against the one that decides.
#
#   check_lists.sh host-operations ROOT
#       gateway/mex_api.h declares the operations the gateway calls, and
#       gateway/windows/libmx.def and libmex.def list exactly those.
#   check_lists.sh module-sources ROOT OCTAVE_CLI CMAKE_SOURCE...
#       build_loadkvf (for MATLAB and for Octave) and the Octave package
#       build the module from CMake's sources (CMAKE_SOURCE..., relative to
#       ROOT), with the Octave adapter and, in the package, the mexa64
#       build's glibc wrappers, which compile to nothing there.
#   check_lists.sh host-decision ROOT OCTAVE_CLI CMAKE_OCTAVE_DEFINITION...
#       Only gateway/module_host.h reads the builds' host flags, the reader,
#       the writer, the task pool and platform/ name no host operation, and every
#       Octave build (CMake's, build_loadkvf's, the package's) defines
#       LOADKVF_HOST_OCTAVE.
set -euo pipefail

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Sorted lines of both, and the lines that differ.
same_list() {   # what expected-lines actual-lines
  local what="$1" difference
  difference="$(diff <(printf '%s\n' $2 | LC_ALL=C sort -u) <(printf '%s\n' $3 | LC_ALL=C sort -u) || true)"
  if [ -n "$difference" ]; then
    fail "$what (< expected, > found):"
    echo "$difference"
  else
    echo "ok   $what"
  fi
}

without_comments() {
  sed -e 's#//.*##' "$@"
}

def_exports() {   # the names after EXPORTS
  tr -d '\r' < "$1" | sed -n '/^EXPORTS/,$p' | sed -e 1d -e 's/;.*//' | tr -s ' \t' '\n' | grep -v '^$' || true
}

check_host_operations() {
  local root="$1" declared operation
  declared="$(without_comments "$root/gateway/mex_api.h" | grep -oE '\b(mx|mex)[A-Z][A-Za-z0-9_]*\(' | tr -d '(' | grep -vx mexFunction | LC_ALL=C sort -u)"
  [ -n "$declared" ] || fail "no operations found in gateway/mex_api.h"
  same_list "libmx.def lists the mx operations of mex_api.h" \
    "$(grep '^mx' <<< "$declared" || true)" "$(def_exports "$root/gateway/windows/libmx.def")"
  same_list "libmex.def lists the mex operations of mex_api.h" \
    "$(grep '^mex' <<< "$declared" || true)" "$(def_exports "$root/gateway/windows/libmex.def")"
  for operation in $declared; do
    if ! without_comments "$root"/gateway/*.cpp | grep -w "$operation" > /dev/null; then
      fail "gateway/mex_api.h declares $operation, which no gateway/*.cpp calls"
    fi
  done
  echo "     operations: $(echo $declared)"
}

# What build_loadkvf gives to mex, through the test doubles of tests/octave.
build_loadkvf_calls() {   # root octave-cli
  "$2" --norc --no-history --no-window-system --eval \
    "addpath('$1/tests/lists'); build_loadkvf_calls('$1', '$1/tests/octave/build_doubles');"
}

# The Octave package's Makefile variable NAME, as make expands it in FOLDER.
makefile_variable() {   # folder makefile name
  (cd "$1" && make -pn -f "$2" MKOCTFILE=true 2>/dev/null) | sed -n "s/^$3 := //p" | head -n 1
}

check_module_sources() {
  local root="$1" octave_cli="$2"
  shift 2
  local cmake_sources="$*" calls work package
  calls="$(build_loadkvf_calls "$root" "$octave_cli")"
  same_list "build_loadkvf in MATLAB builds CMake's module sources" \
    "$cmake_sources" "$(sed -n 's/^matlab //p' <<< "$calls")"
  same_list "build_loadkvf in Octave builds CMake's module sources and the adapter" \
    "$cmake_sources hosts/octave/octave_adapter.cpp" "$(sed -n 's/^octave //p' <<< "$calls")"

  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  bash "$root/tools/package.sh" --octave --out "$work/dist" > "$work/package.log" 2>&1 ||
    { cat "$work/package.log"; fail "tools/package.sh --octave failed"; return; }
  package="$(ls "$work"/dist/loadkvf-*.tar.gz)"
  mkdir "$work/unpacked"
  tar -xzf "$package" -C "$work/unpacked"
  same_list "the Octave package's Makefile builds CMake's module sources, the adapter and the mexa64 wrappers" \
    "$cmake_sources hosts/octave/octave_adapter.cpp gateway/linux/glibc_2_17.cpp" \
    "$(makefile_variable "$(echo "$work"/unpacked/*/src)" Makefile SOURCES)"
}

check_host_decision() {
  local root="$1" octave_cli="$2"
  shift 2
  local cmake_definitions="$*" sources found calls
  sources="$(cd "$root" && find reader writer gateway parallel platform hosts -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)"
  found="$(cd "$root" && grep -lE '^[[:space:]]*#.*\bMATLAB_MEX_FILE\b' $sources || true)"
  same_list "only gateway/module_host.h tests MATLAB_MEX_FILE" "gateway/module_host.h" "$found"
  found="$(cd "$root" && grep -lE '^[[:space:]]*#.*\bLOADKVF_HOST_MATLAB\b' $sources || true)"
  same_list "only gateway/module_host.h tests LOADKVF_HOST_MATLAB" "gateway/module_host.h" "$found"
  found="$(cd "$root" && grep -lE '^[[:space:]]*#[[:space:]]*define[[:space:]]+LOADKVF_(HOST_|NAME_FROM_|KEEP_LOADED_)' $sources || true)"
  same_list "only gateway/module_host.h defines the host's macros" "gateway/module_host.h" "$found"
  found="$(cd "$root" && grep -lE '\bLOADKVF_HOST_|\bmx[A-Z]|\bmex[A-Z]' $(grep -E '^(reader|writer|parallel|platform)/' <<< "$sources") || true)"
  same_list "the reader, the writer, the task pool and the platform's calls know no host" "" "$found"

  same_list "CMake's Octave pieces define LOADKVF_HOST_OCTAVE" "LOADKVF_HOST_OCTAVE" "$cmake_definitions"
  calls="$(build_loadkvf_calls "$root" "$octave_cli")"
  same_list "build_loadkvf in Octave defines LOADKVF_HOST_OCTAVE" "-DLOADKVF_HOST_OCTAVE" \
    "$(sed -n 's/^octave-flag //p' <<< "$calls")"
  same_list "the Octave package's Makefile defines LOADKVF_HOST_OCTAVE" "-DLOADKVF_HOST_OCTAVE" \
    "$(makefile_variable "$root/packaging/octave" Makefile EXTRA_CXXFLAGS | tr ' ' '\n' | grep '^-D' || true)"
}

case "${1:-}" in
  host-operations) shift; check_host_operations "$@" ;;
  module-sources) shift; check_module_sources "$@" ;;
  host-decision) shift; check_host_decision "$@" ;;
  *) echo "usage: check_lists.sh host-operations|module-sources|host-decision ROOT ..." >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
