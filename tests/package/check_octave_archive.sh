#!/usr/bin/env bash
# Checks the layout of the Octave package made by tools/package.sh: one
# folder loadkvf-VERSION holding DESCRIPTION (its fields), COPYING (the
# licence), INDEX, NEWS, post_install.m, inst/ (the M-files and the example)
# and src/ (the Makefile and every module source, in the project's layout).
#   check_octave_archive.sh ARCHIVE SOURCE_ROOT VERSION
set -euo pipefail
archive="$1"
root="$2"
version="$3"
source "$(dirname "${BASH_SOURCE[0]}")/archive_checks.sh"

top="loadkvf-$version"
expected="$(
  {
    printf '%s\n' DESCRIPTION COPYING INDEX NEWS CITATION post_install.m src/Makefile
    printf 'inst/%s\n' loadkvf.m kvfinfo.m kvfformat.m writekvf.m kvf_show_example.m kvf_make_example.m example.kvf
    (cd "$root/matlab" && find private -name '*.m') | sed 's|^|inst/|'
    (cd "$root" && find reader writer gateway parallel platform hosts/octave -path gateway/windows -prune -o \
        -type f \( -name '*.cpp' -o -name '*.h' \) -print) | sed 's|^|src/|'
  } | sed "s|^|$top/|" | LC_ALL=C sort)"
actual="$(tar -tzf "$archive" | grep -v '/$' | LC_ALL=C sort)"
if [ "$actual" != "$expected" ]; then
  fail "the archive does not hold what it should:"
  diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /' || true
fi
echo "files: $(echo "$actual" | wc -l), of which module sources: $(echo "$actual" | grep -c "^$top/src/.*\.\(cpp\|h\)$")"

unpack_archive "$archive"
package="$unpacked/$top"

field() { sed -n "s/^$1: //p" "$package/DESCRIPTION"; }
for name in Name Version Date Author Maintainer Title Description License; do
  [ -n "$(field "$name")" ] || fail "DESCRIPTION has no $name"
done
[ "$(field Name)" = loadkvf ] || fail "DESCRIPTION: Name is $(field Name)"
[ "$(field Version)" = "$version" ] || fail "DESCRIPTION: Version is $(field Version), VERSION says $version"
[[ "$(field Date)" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "DESCRIPTION: Date $(field Date) is not YYYY-MM-DD"
[ "$(field License)" = MIT ] || fail "DESCRIPTION: License is $(field License)"
# The project has no site of its own: the optional Url is left out, so that
# the package points nobody to an address that is not the project's.
grep -q '^Url:' "$package/DESCRIPTION" && fail "DESCRIPTION has a Url, and the project has no site"
sed -n '/^Name:/,$p' "$package/DESCRIPTION" | sed 's/^/  /'

cmp -s "$package/COPYING" "$root/LICENSE" || fail "COPYING is not LICENSE"
cmp -s "$package/NEWS" "$root/NEWS.md" || fail "NEWS is not NEWS.md"
grep -qx "## $version" "$package/NEWS" || fail "NEWS has no section for $version"
for file in kvfinfo.m:matlab/kvfinfo.m kvfformat.m:matlab/kvfformat.m writekvf.m:matlab/writekvf.m kvf_show_example.m:examples/kvf_show_example.m \
            kvf_make_example.m:examples/kvf_make_example.m example.kvf:examples/example.kvf; do
  cmp -s "$package/inst/${file%%:*}" "$root/${file#*:}" || fail "inst/${file%%:*} differs from ${file#*:}"
done
for file in $(cd "$package/src" && find . -name '*.cpp' -o -name '*.h'); do
  cmp -s "$package/src/$file" "$root/$file" || fail "src/$file differs from the checkout"
done
grep -q '^%   See also KVFINFO, KVFFORMAT, WRITEKVF\.$' "$package/inst/loadkvf.m" || fail "inst/loadkvf.m: See also names more than the package holds"
# The help text says where the package's module comes from: pkg install
# builds it; build_loadkvf is not in the package.
# Text is searched through a here-string, not a pipe: grep -q stops reading at
# its first match, and a writer still writing then dies of SIGPIPE, which
# pipefail turns into a failed search.
help_block="$(awk 'NR > 1 && !/^%/ {exit} {print}' "$package/inst/loadkvf.m")"
grep -qi build_loadkvf <<< "$help_block" && fail "inst/loadkvf.m: the help text names build_loadkvf, which the package does not hold"
grep -q 'pkg install built it' <<< "${help_block//$'\n'/ }" || fail "inst/loadkvf.m: the help text does not say pkg install built the module"
[ "$(diff "$package/inst/loadkvf.m" "$root/matlab/loadkvf.m" | grep -c '^[<>]')" = 6 ] ||
  fail "inst/loadkvf.m differs from matlab/loadkvf.m in more than its See also line and the module's two lines"
for function_name in $(sed -n '/^[A-Z]/!s/^ //p' "$package/INDEX"); do
  [ -f "$package/inst/$function_name.m" ] || fail "INDEX names $function_name, which the package does not hold"
done

[ $status -eq 0 ] && echo "octave archive layout: passed"
exit $status
