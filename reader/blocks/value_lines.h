// Runs of value lines into values, and counting lines.
#ifndef LOADKVF_READER_VALUE_LINES_H
#define LOADKVF_READER_VALUE_LINES_H

#include <cstddef>

#include "reader/files/line_source.h"
#include "reader/instruction_sets/instruction_set_routines.h"

// A value line as atoi reads it, as the nearest float.
float valueOfLine(const Line& line);

// Converts up to `most` value lines from [position, end), which starts a line
// and ends after an LF or at the end of the file, into `values`, which has
// room for them. Returns where it stopped; `converted` gets the count. The
// bytes up to end + kBufferPadding must be readable. Each run of plain value
// lines is left to the plain line converter of `routines` first.
const char* convertValueLines(const char* position, const char* end, std::size_t most, std::size_t& converted,
                              float* values, const InstructionSetRoutines& routines);

// The lines in [begin, end), bounded as for convertValueLines.
std::size_t countLines(const char* begin, const char* end);

#endif  // LOADKVF_READER_VALUE_LINES_H
