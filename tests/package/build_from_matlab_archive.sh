#!/usr/bin/env bash
# The MATLAB archive as a user on a platform without a prebuilt module has
# it: unzipped into a fresh folder, loadkvf's error names source/ as the
# place to build it; build_loadkvf run in source/ by GNU
# Octave with the C++ compiler CXX puts loadkvf.mex, kvfinfo.mex and
# writekvf.mex beside the help texts in loadkvf/, with no warning from the
# compiler, and "test loadkvf", "test kvfinfo" and "test writekvf" run from
# loadkvf/ pass with those modules.
#   build_from_matlab_archive.sh ZIP OCTAVE_CLI CXX READELF
set -euo pipefail
archive="$1"
octave="$2"
cxx="$3"
readelf="$4"
source "$(dirname "${BASH_SOURCE[0]}")/archive_checks.sh"
unpack_archive "$archive"
folder="$unpacked/loadkvf"
octave_run() {   # FOLDER CODE
  (cd "$1" && CXX="$cxx" "$octave" --norc --no-history --no-window-system --eval "$2")
}

# Before the build loadkvf's error names the folder to build it in.
message="$(octave_run "$folder" "try, loadkvf ('any.kvf'); catch err, disp (err.identifier); disp (err.message); end" 2>&1)"
echo "$message" | sed 's/^/  /'
grep -qx 'Ombrix:loadkvf:noModule' <<< "$message" || fail "loadkvf without a module did not raise Ombrix:loadkvf:noModule"
grep -qF "cd into $folder/source and run build_loadkvf" <<< "$message" ||
  fail "the noModule error does not name $folder/source"

printed="$(octave_run "$folder/source" "build_loadkvf" 2>&1)" || fail "build_loadkvf failed"
echo "$printed" | sed 's/^/  /'
for module in loadkvf kvfinfo writekvf; do
  grep -qx "built $folder/$module.mex" <<< "$printed" || fail "build_loadkvf did not say it built $folder/$module.mex"
  [ -f "$folder/$module.mex" ] || fail "no $module.mex beside the help texts"
done
grep -qi 'warning' <<< "$printed" && fail "the build printed a warning"
# The compiler asked for is the one that built it (its name in .comment).
case "$(basename "$cxx")" in
  clang*) compiler_mark='clang version' ;;
  *) compiler_mark='GCC:' ;;
esac
"$readelf" -p .comment "$folder/loadkvf.mex" | grep -q "$compiler_mark" || fail "loadkvf.mex was not built by $cxx"
leftovers="$(find "$unpacked" -name '*.o')"
[ -z "$leftovers" ] || fail "the build left objects: $leftovers"

results="$(octave_run "$folder" "
  assert (strcmp (which ('loadkvf'), fullfile (pwd (), 'loadkvf.mex')));
  assert (strcmp (which ('kvfinfo'), fullfile (pwd (), 'kvfinfo.mex')));
  [passed, tests] = test ('loadkvf', 'quiet');
  printf ('loadkvf: %d of %d\n', passed, tests);
  assert (strcmp (which ('writekvf'), fullfile (pwd (), 'writekvf.mex')));
  [passedInfo, testsInfo] = test ('kvfinfo', 'quiet');
  printf ('kvfinfo: %d of %d\n', passedInfo, testsInfo);
  [passedWriter, testsWriter] = test ('writekvf', 'quiet');
  printf ('writekvf: %d of %d\n', passedWriter, testsWriter);
  exit (double (passed ~= tests || passedInfo ~= testsInfo || passedWriter ~= testsWriter || ...
                tests < 2 || testsInfo < 2));" 2>&1)" ||
  fail "test loadkvf, kvfinfo or writekvf failed with the modules built from the archive"
echo "$results" | sed 's/^/  /'
[ $status -eq 0 ] && echo "built from the MATLAB archive with $cxx: passed"
exit $status
