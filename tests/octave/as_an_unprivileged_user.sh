#!/usr/bin/env bash
# Runs a command as a user the system checks permissions for: as it is when
# not root; as root, as the user nobody (setpriv), with a home folder of its
# own, when nobody can read the files the command needs. Root skips every
# permission check, so without another user the check is skipped (exit 77,
# which CTest reports as skipped), saying why.
#   as_an_unprivileged_user.sh PATH_NOBODY_MUST_READ... -- COMMAND ARGUMENTS...
set -uo pipefail
readable=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  readable+=("$1")
  shift
done
shift

if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
if ! command -v setpriv > /dev/null || ! id -u nobody > /dev/null 2>&1; then
  echo "skipped: running as root, and no setpriv or no user nobody to run as"
  exit 77
fi
as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
for path in "${readable[@]}"; do
  if ! "${as_nobody[@]}" test -r "$path"; then
    echo "skipped: running as root, and the user nobody cannot read $path"
    exit 77
  fi
done
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
chown nobody "$home"
echo "running as the user nobody"
HOME="$home" TMPDIR="$home" "${as_nobody[@]}" "$@"
