#!/usr/bin/env bash
# Unpacks the MATLAB archive made by tools/package.sh and checks it: the
# folder loadkvf/ holds the toolbox and nothing else; loadkvf.mexw64 is the
# module just built and its tables are as MATLAB needs them (it exports
# mexFunction alone); loadkvf.mexa64 is a 64-bit Linux shared
# object that exports mexFunction alone; Contents.m carries the version;
# the help text's See also names what the archive holds; README.md comes
# with docs/, so that its picture and links work; source/ holds
# build_loadkvf with the module's sources; the other files are those of the
# checkout.
#   check_matlab_archive.sh ZIP SOURCE_ROOT VERSION MEXW64 PE_OBJDUMP HOST_OBJDUMP
set -euo pipefail
archive="$1"
root="$2"
version="$3"
mexw64="$4"
pe_objdump="$5"
host_objdump="$6"
source "$(dirname "${BASH_SOURCE[0]}")/archive_checks.sh"
unpack_archive "$archive"
folder="$unpacked/loadkvf"

listed="$(unzip -Z1 "$archive" | LC_ALL=C sort)"
echo "the archive holds:"
echo "$listed" | sed 's/^/  /'
# docs/ goes with README.md, which links to its picture and pages.
docs="$(cd "$root" && find docs -maxdepth 1 -type f \( -name '*.md' -o -name '*.png' \) | LC_ALL=C sort)"
# source/: build_loadkvf, VERSION and the module's sources as the Octave
# package has them.
sources="$(cd "$root" && find reader writer gateway parallel platform hosts/octave -path gateway/windows -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort)"
# private/: what the help texts share when they hand a call on.
private="$(cd "$root/matlab" && find private -name '*.m' | LC_ALL=C sort)"
expected="$(printf 'loadkvf/%s\n' Contents.m LICENSE README.md NEWS.md example.kvf loadkvf.m loadkvf.mexa64 \
  loadkvf.mexw64 kvfinfo.m kvfinfo.mexa64 kvfinfo.mexw64 kvfformat.m functionSignatures.json \
  resources/functionSignatures.json source/build_loadkvf.m source/VERSION \
  kvf_show_example.m writekvf.m writekvf.mexa64 writekvf.mexw64 $docs $private $(printf 'source/%s ' $sources) | LC_ALL=C sort)"
grep -qx docs/example-preview.png <<< "$docs" || fail "the checkout has no docs/example-preview.png"
# Every picture and page the README links to within the checkout is in the archive.
for link in $(grep -o '](docs/[^)#]*' "$folder/README.md" | sed 's/^](//' | LC_ALL=C sort -u); do
  [ -f "$folder/$link" ] || fail "README.md links to $link, which the archive does not hold"
done
if [ "$listed" != "$expected" ]; then
  fail "the archive does not hold what it should:"
  diff <(echo "$expected") <(echo "$listed") | sed 's/^/  /' || true
fi

# loadkvf.mexw64: the module of this build, with its export and import
# tables checked; kvfinfo.mexw64 and writekvf.mexw64, built beside it, the same way.
for module in loadkvf kvfinfo writekvf; do
  cmp -s "$folder/$module.mexw64" "$(dirname "$mexw64")/$module.mexw64" ||
    fail "$module.mexw64 is not $(dirname "$mexw64")/$module.mexw64"
  bash "$root/tests/windows/check_dll_tables.sh" "$pe_objdump" "$folder/$module.mexw64" || fail "$module.mexw64: tables"
done

# loadkvf.mexa64, kvfinfo.mexa64 and writekvf.mexa64: x86-64 ELF shared
# objects whose dynamic symbol table defines mexFunction and nothing else.
for module in loadkvf kvfinfo writekvf; do
  if [ ! -f "$folder/$module.mexa64" ]; then
    fail "no $module.mexa64 in the archive"
    continue
  fi
  header="$("$host_objdump" -f "$folder/$module.mexa64")"
  grep -q 'file format elf64-x86-64' <<< "$header" || fail "$module.mexa64 is not a 64-bit x86 ELF file"
  grep -q 'DYNAMIC' <<< "$header" || fail "$module.mexa64 is not a shared object"
  defined="$("$host_objdump" -T "$folder/$module.mexa64" | awk '$1 ~ /^[0-9a-f]+$/ && $0 !~ /\*UND\*/ {print $NF}' | LC_ALL=C sort -u)"
  echo "$module.mexa64 exports: $(echo $defined)"
  [ "$defined" = mexFunction ] || fail "$module.mexa64 must export mexFunction and nothing else"
done

# Contents.m: the toolbox summary line, then "Version VERSION dd-Mmm-yyyy".
sed -n '1,2p' "$folder/Contents.m" | sed 's/^/  /'
[[ "$(sed -n 1p "$folder/Contents.m")" =~ ^%\ loadkvf:\ .+ ]] || fail "Contents.m: the first line is not the toolbox summary"
[[ "$(sed -n 2p "$folder/Contents.m")" =~ ^%\ Version\ ${version//./\\.}\ [0-3][0-9]-[A-Z][a-z][a-z]-[0-9]{4}$ ]] ||
  fail "Contents.m: the second line is not \"% Version $version dd-Mmm-yyyy\""
if grep -q '^[^%]' "$folder/Contents.m"; then
  fail "Contents.m holds more than comment lines"
fi
for function_name in $(sed -n 's/^%   \([a-z_]*\) *- .*/\1/p' "$folder/Contents.m"); do
  [ -f "$folder/$function_name.m" ] || fail "Contents.m lists $function_name, which the archive does not hold"
done

# The help text names only what the archive holds.
see_also="$(sed -n 's/^%   See also \(.*\)\.$/\1/p' "$folder/loadkvf.m")"
echo "loadkvf.m: See also $see_also"
for function_name in $(echo "$see_also" | tr 'A-Z,' 'a-z '); do
  [ -f "$folder/$function_name.m" ] || fail "loadkvf.m: See also names $function_name, which the archive does not hold"
done
help_block="$(awk 'NR > 1 && !/^%/ {exit} {print}' "$folder/loadkvf.m")"
grep -q 'this folder holds it built' <<< "${help_block//$'\n'/ }" || fail "loadkvf.m: the help text does not say the folder holds the module"
grep -q 'build_loadkvf in source/ builds it' <<< "$help_block" ||
  fail "loadkvf.m: the help text does not say that build_loadkvf in source/ builds the module"
[ "$(diff "$folder/loadkvf.m" "$root/matlab/loadkvf.m" | grep -c '^[<>]')" = 6 ] ||
  fail "loadkvf.m differs from matlab/loadkvf.m in more than its See also line and the module's two lines"

for file in kvfinfo.m:matlab/kvfinfo.m kvfformat.m:matlab/kvfformat.m functionSignatures.json:matlab/functionSignatures.json \
            resources/functionSignatures.json:matlab/functionSignatures.json \
            writekvf.m:matlab/writekvf.m kvf_show_example.m:examples/kvf_show_example.m example.kvf:examples/example.kvf \
            README.md:README.md NEWS.md:NEWS.md LICENSE:LICENSE source/build_loadkvf.m:matlab/build_loadkvf.m source/VERSION:VERSION \
            $(for doc in $docs; do echo "$doc:$doc"; done) $(for file in $private; do echo "$file:matlab/$file"; done) \
            $(for file in $sources; do echo "source/$file:$file"; done); do
  cmp -s "$folder/${file%%:*}" "$root/${file#*:}" || fail "${file%%:*} differs from ${file#*:}"
done

# Its M-files on MATLAB R2015a's terms: no syntax it refuses, no function it
# lacks outside the Octave branches.
python3 "$root/tests/matlab_code/check_matlab_code.py" "$root/tests/matlab_code/matlab_r2015a_functions.txt" "$folder" ||
  fail "the archive's M-files hold what MATLAB R2015a refuses or lacks"

[ $status -eq 0 ] && echo "matlab archive: passed"
exit $status
