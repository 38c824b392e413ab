#!/usr/bin/env bash
# Fails each allocation of one threaded loadkvf call in Octave in turn, one
# octave-cli process each, and checks how every run ends: the correct
# result, Ombrix:loadkvf:outOfMemory, or Octave's own out-of-memory error
# raised through the call; then a plain call reads the file whole and Octave
# goes on. Never a crash, never a wrong or partial result without an error,
# never another of the module's errors for want of memory.
#
# With FUNCTION writekvf, the same for one writekvf call over an older file
# (injector_write_run.m): the file written whole, Ombrix:writekvf:outOfMemory
# or Octave's own error, the file then as it was, and never a temporary
# file left.
#
# usage: run_allocation_sweep.sh OCTAVE_CLI MODULE_DIR INJECTOR_LIBRARY [PROCESSES [FUNCTION]]
set -uo pipefail
octave_cli=$1
module_dir=$2
injector=$3
processes=${4:-4}
function_name=${5:-loadkvf}
if [ "$function_name" = writekvf ]; then
  run_function=injector_write_run
  own_out_of_memory='first: error Ombrix:writekvf:outOfMemory|'*
  fewest_allocations=5
else
  run_function=injector_run
  own_out_of_memory='first: error Ombrix:loadkvf:outOfMemory|'*
  fewest_allocations=20
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
matlab_dir="$here/../../matlab"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
file="$work/files/sweep.kvf"

octave_eval() {
  "$octave_cli" --norc --no-history --no-window-system --eval "$1"
}

# One run with the n-th allocation failed (0: none); its output in $work/run-n.
run_failing() {
  local n=$1
  local run_file="$file"
  if [ "$function_name" = writekvf ]; then
    mkdir -p "$work/files-$n"
    run_file="$work/files-$n/sweep.kvf"   # a folder each, to see what a run left beside it
  fi
  LD_PRELOAD="$injector" LOADKVF_FAIL_ALLOCATION_MODULE="/$function_name.mex" LOADKVF_FAIL_ALLOCATION="$n" \
    LOADKVF_FAIL_ALLOCATION_REPORT="$work/report-$n" \
    "$octave_cli" --norc --no-history --no-window-system \
    --eval "addpath('$module_dir'); addpath('$here'); $run_function('$run_file');" >"$work/run-$n" 2>&1
  echo "exit=$?" >>"$work/run-$n"
}

# The kind of a run's end, or "FAULT: why".
outcome_of_run() {
  local n=$1 output report first
  output="$(cat "$work/run-$n")"
  report="$(cat "$work/report-$n" 2>/dev/null)"
  if [[ $output != *$'\nexit=0'* && $output != exit=0* ]]; then
    echo "FAULT: octave-cli ended with $(grep -o 'exit=.*' <<<"$output")"
    return
  fi
  if [[ -z $report ]]; then
    echo "FAULT: the injector saw no call of the module"
    return
  fi
  if grep -q '^first: WRONG' <<<"$output"; then
    echo "FAULT: $(grep '^first: WRONG' <<<"$output" | head -n 1)"
    return
  fi
  if ! grep -qx 'second: correct' <<<"$output" || ! grep -qx 'octave: reads on' <<<"$output"; then
    echo "FAULT: Octave did not read on after the call"
    return
  fi
  first="$(grep '^first: ' <<<"$output")"
  if [[ $report == *"failed=0 "* ]]; then
    [[ $first == 'first: correct' ]] && echo "no failure" || echo "FAULT: no allocation failed, yet $first"
    return
  fi
  case "$first" in
    'first: correct') echo "correct" ;;
    $own_out_of_memory) echo "the module's out of memory" ;;
    'first: error Ombrix:'*) echo "FAULT: a module error other than outOfMemory: ${first#first: error }" ;;
    'first: error |'*'failed to allocate '*' bytes of memory'|'first: error Octave:bad-alloc|'*|'first: error '*[Oo]'ut of memory'*)
      echo "Octave's own out-of-memory error" ;;
    *) echo "FAULT: $first" ;;
  esac
}

# A run that ended the process, once more under gdb (when there is one) for
# the backtraces of every thread at the signal.
backtrace_of_run() {
  local n=$1
  command -v gdb >/dev/null || return
  echo "    the backtrace of n=$n under gdb:"
  LOADKVF_FAIL_ALLOCATION_MODULE="/$function_name.mex" LOADKVF_FAIL_ALLOCATION="$n" \
    gdb -batch -ex "set environment LD_PRELOAD=$injector" -ex run -ex "thread apply all bt 30" \
    --args "$octave_cli" --norc --no-history --no-window-system \
    --eval "addpath('$module_dir'); addpath('$here'); $run_function('$file');" 2>&1 |
    grep -E '^(#|Thread|Program|first|second)' | sed 's/^/    /' | head -120
}

octave_eval "addpath('$module_dir'); addpath('$matlab_dir', '-end'); addpath('$here'); injector_file('$file');" || exit 1

# A run that fails nothing gives the count of the call's allocations.
run_failing 0
if [[ "$(outcome_of_run 0)" != "no failure" ]]; then
  echo "the run without a failure: $(outcome_of_run 0)"
  cat "$work/run-0"
  exit 1
fi
count="$(sed -n 's/^allocations=\([0-9]*\) .*/\1/p' "$work/report-0")"
threads="$(sed -n 's/.* threads=\([0-9]*\) .*/\1/p' "$work/report-0")"
echo "a call without a failure makes $count allocations on $threads threads"
if (( count < fewest_allocations )); then
  echo "too few allocations counted: is the injector in the call?"
  exit 1
fi
if [ "$function_name" = writekvf ] && (( threads != 0 )); then
  echo "writekvf started $threads threads: it has none of its own"
  exit 1
fi
if [ "$function_name" = loadkvf ] && (( $(nproc) >= 2 && threads < 2 )); then
  echo "the call was read on one thread, though $(nproc) CPUs may be used"
  exit 1
fi

# Every allocation of the call, and one past them (its run must fail none:
# it shows that the count covered the whole call).
export -f run_failing
export work injector file octave_cli module_dir here function_name run_function
seq 1 $((count + 1)) | xargs -P "$processes" -I{} bash -c 'run_failing {}'

faults=0
declare -A kinds
for n in $(seq 1 $((count + 1))); do
  outcome="$(outcome_of_run "$n")"
  if (( n == count + 1 )) && [[ $outcome != "no failure" ]]; then
    outcome="FAULT: the allocation past the counted ones gave: $outcome"
  fi
  if (( n <= count )) && [[ $outcome != FAULT* ]] && ! grep -q "failed=$n " "$work/report-$n"; then
    outcome="FAULT: allocation $n of $count was not the one failed: $(cat "$work/report-$n")"
  fi
  kinds[$outcome]=$(( ${kinds[$outcome]:-0} + 1 ))
  printf 'n=%-4d %-34s %s\n' "$n" "${outcome%%:*}" "$(sed -n 's/^first: //p' "$work/run-$n")"
  if [[ $outcome == FAULT* ]]; then
    faults=$((faults + 1))
    echo "n=$n: $outcome"
    sed 's/^/    /' "$work/run-$n" | head -40
    if [[ $outcome == *"octave-cli ended with"* ]]; then
      backtrace_of_run "$n"
    fi
  fi
done
echo "outcomes of failing allocations 1 to $((count + 1)) of the call:"
for kind in "${!kinds[@]}"; do
  printf '  %4d  %s\n' "${kinds[$kind]}" "$kind"
done
if (( faults > 0 )); then
  echo "$faults runs ended badly"
  exit 1
fi
echo "every run ended well"
