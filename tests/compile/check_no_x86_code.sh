#!/usr/bin/env bash
# In a build for a processor without x86 vector instructions, the reader's
# SSE2, AVX2 and AVX-512 files and the converter of SSE2's byte masks
# (plain_lines_masks.cpp) compile to objects that define no code, and
# the scalar ones hold the code instead; but for the byte classes of a
# 64-bit ARM build, which are NEON's (byte_classes_neon.cpp holds code and
# byte_classes_scalar.cpp none).
#   check_no_x86_code.sh NM OBJECT...
set -uo pipefail
nm="$1"
shift
status=0
vector_files=0
scalar_files=0
byte_class_files=0
byte_classes_with_code=0
for object in "$@"; do
  functions="$("$nm" --defined-only "$object" | grep -c ' [TtWw] ')"
  case "$(basename "$object")" in
    *_sse2.cpp.o | *_avx2.cpp.o | *_avx512.cpp.o | plain_lines_masks.cpp.o)
      vector_files=$((vector_files + 1))
      if [ "$functions" -ne 0 ]; then
        echo "FAIL: $(basename "$object") defines $functions function(s)"
        status=1
      fi ;;
    byte_classes_scalar.cpp.o | byte_classes_neon.cpp.o)
      byte_class_files=$((byte_class_files + 1))
      if [ "$functions" -ne 0 ]; then
        byte_classes_with_code=$((byte_classes_with_code + 1))
      fi ;;
    *_scalar.cpp.o)
      scalar_files=$((scalar_files + 1))
      if [ "$functions" -eq 0 ]; then
        echo "FAIL: $(basename "$object") defines no function"
        status=1
      fi ;;
  esac
done
if [ "$byte_class_files" -ne 2 ] || [ "$byte_classes_with_code" -ne 1 ]; then
  echo "FAIL: $byte_classes_with_code of the $byte_class_files byte class objects (scalar, NEON) define code, not 1 of 2"
  status=1
fi
if [ "$vector_files" -eq 0 ] || [ "$scalar_files" -eq 0 ]; then
  echo "FAIL: $vector_files vector and $scalar_files scalar object(s) given"
  exit 1
fi
echo "$vector_files vector and $scalar_files scalar object(s) checked"
exit $status
