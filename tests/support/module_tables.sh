# What the checks of a module's tables share (tests/linux/check_mexa64_tables.sh,
# tests/windows/check_dll_tables.sh), on the lists they read from the tables
# with objdump. Sourced; a check that fails prints "FAIL: ..." and sets
# status=1, and the script goes on to the next.
#
# Text is searched through a here-string, not a pipe: grep -q stops reading at
# its first match, and a writer still writing then dies of SIGPIPE, which
# pipefail turns into a failed search.
status=0

# check_exports MODULE EXPORTS: MATLAB calls mexFunction, and the module exports nothing else.
check_exports() {
  echo "exports: $(echo $2)"
  if [ "$2" != "mexFunction" ]; then
    echo "FAIL: $1 must export mexFunction and nothing else"
    status=1
  fi
}

# check_libraries MODULE VERB LIBRARIES REQUIRED ALLOWED WHAT_ALLOWED_IS: the
# libraries the module needs (VERB: "needs" or "imports", one a line in
# LIBRARIES) hold every name of REQUIRED, and each of them matches a shell
# pattern of ALLOWED (in lower case, as Windows compares names); WHAT_ALLOWED_IS
# words what the allowed ones are for the message.
check_libraries() {
  local module="$1" verb="$2" libraries="$3" required="$4" allowed_is="$6" name pattern known
  local -a allowed
  read -ra allowed <<< "$5"
  echo "$verb: $(echo $libraries)"
  for name in $required; do
    if ! grep -qx "$name" <<< "$libraries"; then
      echo "FAIL: $module does not ${verb%s} $name"
      status=1
    fi
  done
  while read -r name; do
    [ -n "$name" ] || continue
    known=0
    for pattern in "${allowed[@]}"; do
      # shellcheck disable=SC2254 # the allowed names are patterns
      case "${name,,}" in $pattern) known=1 ;; esac
    done
    if [ "$known" -eq 0 ]; then
      echo "FAIL: $module $verb $name, which is $allowed_is"
      status=1
    fi
  done <<< "$libraries"
}
