#!/usr/bin/env bash
# Makes the release archives from the checkout:
#   dist/loadkvf-VERSION.tar.gz         an Octave package (pkg install)
#   dist/loadkvf-VERSION-matlab.zip     the MATLAB toolbox folder loadkvf/ (with
#                                       the sources and build_loadkvf in loadkvf/source/)
# VERSION is the file VERSION; NEWS.md must have a section for it.
#
#   package.sh [--octave] [--matlab] [--out FOLDER] [--mexw64 FILE] [--mexa64 FILE]
#
# Without --octave or --matlab it makes both. The MATLAB archive needs both
# prebuilt modules: loadkvf.mexw64 from build/windows (the MinGW-w64 cross
# build) and loadkvf.mexa64 from build/linux, with kvfinfo and writekvf's
# .mexw64 and .mexa64 beside them, which tools/test.sh builds (the
# README, Building, gives the commands); the demo builds neither, so after it
# alone use --octave. The script checks for both before it makes anything.
# The MATLAB archive ships README.md with docs/ beside it, so that its picture
# and links work. The archives are the same bytes for the same commit (dates
# from the last commit, or SOURCE_DATE_EPOCH).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

make_octave=0
make_matlab=0
out="$root/dist"
mexw64="$root/build/windows/loadkvf.mexw64"
mexa64="$root/build/linux/loadkvf.mexa64"
while [ $# -gt 0 ]; do
  case "$1" in
    --octave) make_octave=1 ;;
    --matlab) make_matlab=1 ;;
    --out) out="$2"; shift ;;
    --mexw64) mexw64="$2"; shift ;;
    --mexa64) mexa64="$2"; shift ;;
    *) echo "usage: package.sh [--octave] [--matlab] [--out FOLDER] [--mexw64 FILE] [--mexa64 FILE]" >&2; exit 2 ;;
  esac
  shift
done
if [ $make_octave -eq 0 ] && [ $make_matlab -eq 0 ]; then
  make_octave=1
  make_matlab=1
fi

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

version="$(tr -d '[:space:]' < "$root/VERSION")"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "VERSION holds \"$version\", not MAJOR.MINOR.PATCH"
grep -qx "## $version" "$root/NEWS.md" || fail "NEWS.md has no section \"## $version\""

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch="$SOURCE_DATE_EPOCH"
elif epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null)" && [ -n "$epoch" ]; then
  :
else
  epoch="$(date +%s)"
fi
iso_date="$(LC_ALL=C date -u -d "@$epoch" +%Y-%m-%d)"
matlab_date="$(LC_ALL=C date -u -d "@$epoch" +%d-%b-%Y)"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

fill_in() {   # template output: @VERSION@ and @DATE@ replaced
  sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$2/g" "$1" > "$3"
}

# loadkvf.m as the archives hold it: build_loadkvf comes with the sources
# only, so "See also" names kvfinfo, kvfformat and writekvf, and the help
# says where the archive's module comes from (ARCHIVE: octave or matlab).
help_text_for_archives() {
  local see_also='^%   See also KVFINFO, KVFFORMAT, WRITEKVF, BUILD_LOADKVF\.$'
  local built_first='^%   LOADKVF is a MEX function: build it from the sources with BUILD_LOADKVF$'
  local built_second='^%   (the release archive and the Octave package hold it built)\.$'
  local source="$root/matlab/loadkvf.m" first second
  grep -q "$see_also" "$source" || fail "matlab/loadkvf.m: no line \"%   See also KVFINFO, KVFFORMAT, WRITEKVF, BUILD_LOADKVF.\" to adapt"
  grep -q "$built_first" "$source" && grep -q "$built_second" "$source" ||
    fail "matlab/loadkvf.m: no lines \"LOADKVF is a MEX function: build it ...\" to adapt"
  if [ "$2" = octave ]; then
    first='%   LOADKVF is a MEX function: pkg install built it (loadkvf.mex, beside'
    second="%   this file) from the package's sources."
  else
    first='%   LOADKVF is a MEX function: this folder holds it built for 64-bit'
    second='%   Windows and Linux; build_loadkvf in source/ builds it for the others.'
  fi
  sed -e "s/$see_also/%   See also KVFINFO, KVFFORMAT, WRITEKVF./" -e "s|$built_first|$first|" -e "s|$built_second|$second|" "$source" > "$1"
}

# Fixed owners and times, so that the archives depend on the files alone.
settle_times() {
  find "$1" -exec touch -h -d "@$epoch" {} +
}

# The module's sources: every .cpp and .h under reader/, writer/, gateway/ (but not
# gateway/windows/), parallel/, platform/ and hosts/octave/, in the project's layout.
copy_module_sources() {
  local target="$1" file
  (cd "$root" && find reader writer gateway parallel platform hosts/octave \
      -path gateway/windows -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort) |
    while read -r file; do
      mkdir -p "$target/$(dirname "$file")"
      cp "$root/$file" "$target/$file"
    done
  [ -n "$(find "$target" -name '*.cpp')" ] || fail "no module sources found"
}

# docs/ as the README links to it: the picture and the Markdown pages.
copy_docs() {
  local target="$1" file
  mkdir -p "$target"
  for file in "$root"/docs/*.md "$root"/docs/*.png; do
    [ -f "$file" ] && cp "$file" "$target/"
  done
  [ -f "$target/example-preview.png" ] || fail "no docs/example-preview.png, the README's picture"
}

# The MATLAB archive holds both modules; say at once which are missing and how
# to build them, before anything is made.
check_modules_for_matlab() {
  local missing=()
  [ -f "$mexw64" ] || missing+=("$mexw64 (the Windows module; build it with
      cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DLOADKVF_SANITIZERS=OFF
      cmake --build build/windows -j 4)")
  [ -f "$mexa64" ] || missing+=("$mexa64 (the Linux module; build it with
      cmake -S . -B build/linux -DLOADKVF_MEXA64=ON -DCMAKE_BUILD_TYPE=Release -DLOADKVF_SANITIZERS=OFF
      cmake --build build/linux -j 4)")
  local module
  for module in "$(dirname "$mexw64")/kvfinfo.mexw64" "$(dirname "$mexa64")/kvfinfo.mexa64" \
                "$(dirname "$mexw64")/writekvf.mexw64" "$(dirname "$mexa64")/writekvf.mexa64"; do
    [ -f "$module" ] || missing+=("$module (built beside loadkvf's module, by the same commands)")
  done
  [ ${#missing[@]} -eq 0 ] && return
  {
    echo "package.sh: the MATLAB archive needs both prebuilt modules, and these are missing:"
    printf '  %s\n' "${missing[@]}"
    echo "  (bash tools/install-deps.sh installs the compilers; bash tools/test.sh builds both;"
    echo "  --mexw64 FILE and --mexa64 FILE name others; --octave makes the Octave package alone)"
  } >&2
  exit 1
}

make_octave_package() {
  local name="loadkvf-$version"
  local package="$stage/octave/$name"
  mkdir -p "$package/inst" "$package/src"
  fill_in "$root/packaging/octave/DESCRIPTION.in" "$iso_date" "$package/DESCRIPTION"
  cp "$root/LICENSE" "$package/COPYING"
  cp "$root/packaging/octave/INDEX" "$package/INDEX"
  cp "$root/NEWS.md" "$package/NEWS"
  sed -e "s/@VERSION@/$version/g" -e "s/@YEAR@/${iso_date%%-*}/g" "$root/packaging/octave/CITATION.in" > "$package/CITATION"
  cp "$root/packaging/octave/post_install.m" "$package/post_install.m"
  help_text_for_archives "$package/inst/loadkvf.m" octave
  cp "$root/matlab/kvfinfo.m" "$root/matlab/kvfformat.m" "$root/matlab/writekvf.m" "$root/examples/kvf_show_example.m" \
     "$root/examples/kvf_make_example.m" "$root/examples/example.kvf" "$package/inst/"
  # What the help texts share when they hand a call on (post_install moves
  # it beside them).
  mkdir -p "$package/inst/private"
  cp "$root"/matlab/private/*.m "$package/inst/private/"
  cp "$root/packaging/octave/Makefile" "$package/src/Makefile"
  copy_module_sources "$package/src"
  settle_times "$package"
  tar -C "$stage/octave" --sort=name --owner=0 --group=0 --numeric-owner --mode='u+rw,go+r,go-w' \
      -cf - "$name" | gzip -n -9 > "$out/$name.tar.gz"
  echo "package.sh: made ${out#"$PWD"/}/$name.tar.gz"
}

make_matlab_archive() {
  local name="loadkvf-$version-matlab"
  local folder="$stage/matlab/loadkvf"
  mkdir -p "$folder"
  cp "$mexw64" "$folder/loadkvf.mexw64"
  cp "$mexa64" "$folder/loadkvf.mexa64"
  cp "$(dirname "$mexw64")/kvfinfo.mexw64" "$(dirname "$mexa64")/kvfinfo.mexa64" "$folder/"
  cp "$(dirname "$mexw64")/writekvf.mexw64" "$(dirname "$mexa64")/writekvf.mexa64" "$folder/"
  help_text_for_archives "$folder/loadkvf.m" matlab
  cp "$root/matlab/kvfinfo.m" "$root/matlab/kvfformat.m" "$root/matlab/functionSignatures.json" \
     "$root/matlab/writekvf.m" "$root/examples/kvf_show_example.m" "$root/examples/example.kvf" "$folder/"
  mkdir -p "$folder/private"
  cp "$root"/matlab/private/*.m "$folder/private/"
  # Tab completion: MATLAB's current releases read resources/, older ones
  # the file beside the functions.
  mkdir -p "$folder/resources"
  cp "$root/matlab/functionSignatures.json" "$folder/resources/"
  # The module's sources and build_loadkvf, in a folder of their own (off
  # the path), for the platforms without a prebuilt module (macOS).
  copy_module_sources "$folder/source"
  cp "$root/matlab/build_loadkvf.m" "$root/VERSION" "$folder/source/"
  fill_in "$root/packaging/matlab/Contents.m.in" "$matlab_date" "$folder/Contents.m"
  cp "$root/README.md" "$root/NEWS.md" "$root/LICENSE" "$folder/"
  copy_docs "$folder/docs"
  settle_times "$folder"
  rm -f "$out/$name.zip"
  (cd "$stage/matlab" && find loadkvf | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$out/$name.zip")
  echo "package.sh: made ${out#"$PWD"/}/$name.zip"
}

if [ $make_matlab -eq 1 ]; then
  check_modules_for_matlab
fi
if [ $make_octave -eq 1 ]; then
  make_octave_package
fi
if [ $make_matlab -eq 1 ]; then
  make_matlab_archive
fi
