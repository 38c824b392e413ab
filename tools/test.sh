#!/usr/bin/env bash
# Every test, in nine stages (the list `stages` below, in the order they
# run), each a function stage_NAME further down:
#
#   dependencies  what is missing, with apt-get (tools/install-deps.sh)
#   main          build/: the unit tests in the test host, the same under
#                 ASan+UBSan and ThreadSanitizer, the fuzz corpus replay, the
#                 Octave module and its tests, the Octave package (pkg install)
#   scalar        build/scalar: the unit tests and the replay with no vector code
#   aarch64       build/aarch64: the same cross-built for 64-bit ARM, run under
#                 qemu-aarch64
#   linux         build/linux: loadkvf.mexa64 (and kvfinfo's, writekvf's) for
#                 MATLAB on Linux, its dynamic tables, run through dlopen
#   windows       build/windows: the .mexw64 modules cross-built with
#                 MinGW-w64, their tables, run under Wine; the MATLAB archive,
#                 which holds the linux stage's modules, made and checked
#   archives      dist/: the release archives (tools/package.sh), of both
#                 stages' modules
#   avx512        the AVX-512 converter's own machine code on an emulated
#                 processor that has AVX-512, in bochs (tools/avx512-in-bochs.sh)
#   fuzzing       two minutes of libFuzzer, the module against the plain model
#
# What each stage needs from the ones before it is in `stage_needs`, checked
# before anything runs; a stage that takes files from an earlier one checks
# them before it starts (needs_files).
#
#   tools/test.sh           every stage
#   tools/test.sh STAGE...  those stages alone, in the list's order (the files
#                           they take from others must be there)
#
# Prints a heading for each stage and its time when it ends. The builds'
# output goes to build/logs/ and is shown only when a build fails; of CTest's
# output only what did not pass (with its output), one line for each group of
# tests that did not run, and the stage's counts. The last line sums up all
# the tests run, "N passed, N failed" (", N skipped" where some were), also
# when a stage fails and stops the run. LOADKVF_JOBS sets the parallel build
# and test jobs (the processor count).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${LOADKVF_JOBS:-$(nproc)}"
logs="$root/build/logs"

# The stages, in the order they run, and what each needs from the stages
# before it: every stage the packages of the first; the windows stage's
# MATLAB archive holds the linux stage's modules, and the release archives
# hold both stages' modules.
stages=(dependencies main scalar aarch64 linux windows archives avx512 fuzzing)
declare -A stage_needs=(
  [dependencies]=""
  [main]="dependencies"
  [scalar]="dependencies"
  [aarch64]="dependencies"
  [linux]="dependencies"
  [windows]="dependencies linux"
  [archives]="dependencies linux windows"
  [avx512]="dependencies"
  [fuzzing]="dependencies"
)

# The stages this run runs: all, or those named, in the list's order.
selected=()
for stage in "${stages[@]}"; do
  if [ $# -eq 0 ] || [[ " $* " == *" $stage "* ]]; then
    selected+=("$stage")
  fi
done
for name in "$@"; do
  if [ -z "${stage_needs[$name]+set}" ]; then
    echo "usage: tools/test.sh [STAGE...], where a STAGE is one of: ${stages[*]}" >&2
    exit 2
  fi
done
stage_count=${#selected[@]}
mkdir -p "$logs"

stage_number=0
stage_name=""
stage_started=0
run_started=$SECONDS
passed=0
failed=0
skipped=0

duration() {   # seconds as "1m05s"
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

totals() {
  local line="$passed passed, $failed failed"
  if [ "$skipped" -gt 0 ]; then
    line+=", $skipped skipped"
  fi
  echo "$line"
}

begin_stage() {
  stage_number=$((stage_number + 1))
  stage_name="$1"
  stage_started=$SECONDS
  echo "== stage $stage_number/$stage_count: $stage_name =="
}

end_stage() {
  echo "   done in $(duration $((SECONDS - stage_started)))${1:+: $1}"
  stage_name=""
}

# On any exit: a stage that did not end failed; the last line is the totals.
on_exit() {
  local status=$?
  if [ -n "$stage_name" ]; then
    echo "== stage $stage_number/$stage_count failed: $stage_name, after $(duration $((SECONDS - stage_started))) =="
  elif [ "$status" -eq 0 ]; then
    echo "== all $stage_count stages passed in $(duration $((SECONDS - run_started))) =="
  fi
  totals
  exit "$status"
}
trap on_exit EXIT

# quietly LOG COMMAND...: the command's output to build/logs/LOG.log, shown
# (its last 80 lines) only when it fails.
quietly() {
  local log="$logs/$1.log" status=0
  shift
  "$@" > "$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "failed (exit $status): $*"
    echo "--- the last 80 lines of ${log#"$root"/}:"
    tail -n 80 "$log"
    echo "---"
    return "$status"
  fi
}

# configure_and_build NAME BUILD_DIR CMAKE_OPTIONS...
configure_and_build() {
  local name="$1" dir="$2"
  shift 2
  quietly "$name-configure" cmake -S . -B "$dir" "$@"
  quietly "$name-build" cmake --build "$dir" -j "$jobs"
}

# The count of one attribute of a CTest JUnit file's <testsuite>.
junit_count() {
  local value
  value="$(grep -oE -m1 "(^|[[:space:]])$1=\"[0-9]+\"" "$2" | grep -oE '[0-9]+' || true)"
  echo "${value:-0}"
}

# CTest's lines without the padding of dots to the longest test name, and
# without the tests that passed (the start lines, the "Passed" lines): what
# failed stays, with its output (--output-on-failure). CTest's list of the
# tests that did not run becomes one line a group: the tests of one
# instruction set this processor lacks ("Avx512", the part after the last
# "/"), or of one prefix ("octave.writekvf").
ctest_lines() {
  awk '
    /^ *Start +[0-9]+: / { next }
    /Test +#[0-9]+: .* +Passed +[0-9.]+ sec$/ { next }
    /Test +#[0-9]+: .*\*\*\*Skipped +[0-9.]+ sec$/ { next }   # listed once at the end
    /^Test project / || /^Internal ctest changing/ || /^Total Test time/ || /^$/ { next }
    /tests passed, [0-9]+ tests? failed out of/ { next }
    /^The following tests did not run:/ { not_run = 1; next }
    not_run && /^\t *[0-9]+ - / {
      name = $3
      group = name
      if (name ~ /\//) { sub(/.*\//, "", group) } else { sub(/\.[^.]*$/, "", group) }
      if (!(group in count)) { order[++groups] = group }
      count[group]++
      next
    }
    /Test +#[0-9]+: / { sub(/ \.\.\.+ */, "  ") }
    { not_run = 0; print; fflush() }
    END {
      for (g = 1; g <= groups; g++) {
        printf "   did not run: %d test%s of %s\n", count[order[g]], count[order[g]] == 1 ? "" : "s", order[g]
      }
    }'
}

# run_ctest NAME BUILD_DIR [CTEST_OPTIONS...]: the tests, their counts added to
# the totals; fails when a test failed.
run_ctest() {
  local name="$1" dir="$2" junit="$logs/$1-ctest.xml" status=0 tests failures skips
  shift 2
  rm -f "$junit"
  ctest --test-dir "$dir" --output-on-failure --output-junit "$junit" "$@" 2>&1 |
    tee "$logs/$name-ctest.log" | ctest_lines || status=$?
  if [ -f "$junit" ]; then
    tests="$(junit_count tests "$junit")"
    failures="$(junit_count failures "$junit")"
    skips="$(junit_count skipped "$junit")"
  else
    tests=0 failures=0 skips=0
  fi
  if [ "$status" -ne 0 ] && [ "$failures" -eq 0 ]; then
    failures=1   # CTest itself failed (no tests found, a bad option)
  fi
  passed=$((passed + tests - failures - skips))
  failed=$((failed + failures))
  skipped=$((skipped + skips))
  stage_result="$((tests - failures - skips)) passed, $failures failed"
  if [ "$skips" -gt 0 ]; then
    stage_result+=", $skips skipped"
  fi
  return "$status"
}

check_stage_order() {
  local stage need earlier=" "
  for stage in "${stages[@]}"; do
    for need in ${stage_needs[$stage]}; do
      if [[ "$earlier" != *" $need "* ]]; then
        echo "tools/test.sh: the stage $stage needs $need, which does not run before it" >&2
        exit 2
      fi
    done
    earlier+="$stage "
  done
}

# needs_files STAGE FILE...: the files the running stage takes from STAGE,
# there before it starts.
needs_files() {
  local from="$1" file
  shift
  for file in "$@"; do
    if [ ! -f "$file" ]; then
      echo "missing ${file#"$root"/}, which the stage $from makes"
      return 1
    fi
  done
}

# What each stage runs; its heading says what it tests.

stage_dependencies() {
  begin_stage "dependencies (apt-get, what is missing)"
  bash tools/install-deps.sh
  end_stage
}

stage_main() {
  begin_stage "unit tests, sanitizers, fuzz corpus replay, Octave (build)"
  configure_and_build main build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
  run_ctest main build -j "$jobs"
  end_stage "$stage_result"
}

# The build without SSE2 (as on ARM, or MSVC without it): unit tests and the corpus replay.
stage_scalar() {
  begin_stage "scalar byte classes only: unit tests, corpus replay (build/scalar)"
  configure_and_build scalar build/scalar -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DLOADKVF_NO_VECTOR_CODE=ON -DLOADKVF_SANITIZERS=OFF -DLOADKVF_OCTAVE=OFF
  run_ctest scalar build/scalar -j "$jobs"
  end_stage "$stage_result"
}

# 64-bit ARM (what a Mac with Apple silicon or an ARM Linux machine builds):
# cross-built with GoogleTest from its sources, the unit tests and the corpus
# replay run under qemu-aarch64, and the x86 vector files checked to be empty.
stage_aarch64() {
  begin_stage "64-bit ARM cross build under qemu-aarch64 (build/aarch64)"
  configure_and_build aarch64 build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DLOADKVF_SANITIZERS=OFF -DLOADKVF_OCTAVE=OFF
  run_ctest aarch64 build/aarch64 -j "$jobs"
  end_stage "$stage_result"
}

linux_modules=("$root"/build/linux/{loadkvf,kvfinfo,writekvf}.mexa64)
windows_modules=("$root"/build/windows/{loadkvf,kvfinfo,writekvf}.mexw64)

# Gives build/linux/*.mexa64, which the MATLAB archive holds.
stage_linux() {
  begin_stage "MATLAB's Linux module loadkvf.mexa64 (build/linux)"
  configure_and_build linux build/linux -DLOADKVF_MEXA64=ON -DCMAKE_BUILD_TYPE=Release -DLOADKVF_SANITIZERS=OFF
  run_ctest linux build/linux -j "$jobs"
  end_stage "$stage_result"
}

# Gives build/windows/*.mexw64; its tests make the MATLAB archive of both
# stages' modules (package.matlab_archive_*).
stage_windows() {
  begin_stage "Windows module loadkvf.mexw64 under Wine, MATLAB archive (build/windows)"
  needs_files linux "${linux_modules[@]}"
  configure_and_build windows build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DLOADKVF_SANITIZERS=OFF
  run_ctest windows build/windows -j "$jobs"
  end_stage "$stage_result"
}

stage_archives() {
  begin_stage "release archives (dist)"
  needs_files linux "${linux_modules[@]}"
  needs_files windows "${windows_modules[@]}"
  bash tools/package.sh
  end_stage
}

# The bochs run counts as one test.
stage_avx512() {
  begin_stage "the AVX-512 converter's own code on an emulated Tiger Lake (bochs)"
  if bash tools/avx512-in-bochs.sh; then
    passed=$((passed + 1))
    end_stage "1 passed, 0 failed"
  else
    failed=$((failed + 1))
    return 1
  fi
}

# The fuzzing counts as one test.
stage_fuzzing() {
  begin_stage "fuzzing the module against the plain model, 120 s (build-fuzz)"
  if bash tools/fuzz.sh 120; then
    passed=$((passed + 1))
    end_stage "1 passed, 0 failed"
  else
    failed=$((failed + 1))
    return 1
  fi
}

check_stage_order
for stage in "${selected[@]}"; do
  "stage_$stage"
done
