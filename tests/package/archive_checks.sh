# What the checks of the release archives share (check_octave_archive.sh,
# check_matlab_archive.sh, build_from_matlab_archive.sh). Sourced.
#
# Text is searched through a here-string, not a pipe: grep -q stops reading at
# its first match, and a writer still writing then dies of SIGPIPE, which
# pipefail turns into a failed search.
status=0

# A check that failed: said, and the script ends non-zero (exit $status).
fail() {
  echo "FAIL: $*"
  status=1
}

# unpack_archive ARCHIVE: the .zip or .tar.gz archive unpacked into a fresh
# folder, $unpacked, which is removed when the script ends.
unpack_archive() {
  unpacked="$(mktemp -d)"
  trap 'rm -rf "$unpacked"' EXIT
  case "$1" in
    *.zip) unzip -q "$1" -d "$unpacked" ;;
    *) tar -xzf "$1" -C "$unpacked" ;;
  esac
}
