// Turns what the KVF reader filled into the fields of the result structure.
#ifndef LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
#define LOADKVF_GATEWAY_RESULT_ASSEMBLY_H

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/mex_api.h"
#include "reader/kvf_reader.h"

// A new real double matrix of height rows and width columns holding the
// row-major `values` (value k at row k / width, column k % width). Throws
// std::out_of_range, before creating anything, for a negative size or when
// `values` holds fewer than height * width values.
mxArray* valuesToMatrix(std::int32_t height, std::int32_t width, const ValueSequence& values);

// Fills "comment", "image" and "raw" of element 0 of `result`, in that order.
// Nothing is filled when there are no image values or no comments. "raw" is
// filled when `rawValues` holds rawWidth * rawHeight values. Every array made
// is stored in `result` at once, so none is left without an owner. A matrix
// the host cannot make (std::bad_alloc) is thrown as BlockOutOfMemory.
void assembleResult(mxArray* result, std::int32_t width, std::int32_t height,
                    std::int32_t rawWidth, std::int32_t rawHeight,
                    const ValueSequence& imageValues, const ValueSequence& rawValues,
                    const std::vector<std::string>& comments);

#endif  // LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
