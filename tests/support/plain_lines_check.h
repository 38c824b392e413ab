// Checks a plain line converter (reader/convert/plain_lines.h) against a simple
// byte-by-byte reading of the same lines, with its bytes placed against
// unreadable memory on either side.
#ifndef LOADKVF_TESTS_SUPPORT_PLAIN_LINES_CHECK_H
#define LOADKVF_TESTS_SUPPORT_PLAIN_LINES_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "reader/instruction_sets/instruction_set_routines.h"
#include "reader/convert/plain_lines.h"

// The run of plain lines (or of wide lines, for a converter that takes
// them) from `position`, read one byte at a time: each line's value and
// where it ends (offsets from `position`).
struct ReferenceLines {
    std::vector<float> values;
    std::vector<std::size_t> ends;
};
enum class LineForm { Plain, Wide };
ReferenceLines referencePlainLines(const char* position, const char* end, std::size_t most,
                                   LineForm form = LineForm::Plain);

// Room for up to `capacity` bytes between two pages that cannot be read, so
// that a read before the first byte or after the last one faults.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t capacity);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // Copies `bytes` just after the leading guard page, or just before the
    // trailing one, and returns where they start.
    const char* placeAtStart(const std::string& bytes);
    const char* placeAtEnd(const std::string& bytes);
    std::size_t capacity() const { return capacity_; }

private:
    char* mapping_ = nullptr;
    std::size_t mappingBytes_ = 0;
    char* room_ = nullptr;  // between the guards
    std::size_t capacity_ = 0;
};

// How many bytes before `end` a line must start for the converter of `set`'s
// routines to be bound to convert it (0: the whole run).
std::size_t plainLinesReach(InstructionSet set);

// One instruction set's converter, when the machine has it (asking the
// processor costs microseconds in a virtual machine: do it once).
struct PlainLinesPath {
    InstructionSet set = InstructionSet::Scalar;
    PlainLinesConverter convert = nullptr;  // null when the machine lacks the set
    bool takesWide = false;                 // the converter takes wide lines too
    std::string name;                       // for messages
};
PlainLinesPath plainLinesPath(InstructionSet set);

// SSE2's converter, which takes plain lines alone, handing wide lines to
// AVX2's (convertPlainThenWideLines), as the AVX-512 row does with its own:
// that row's logic on a machine without AVX-512. Null where there is no AVX2.
PlainLinesPath plainThenWideLinesPath();

// Runs the path's converter on `bytes` with `most`, placed against each
// guard, and compares with the reference of the lines it takes (wide ones
// too where the path takes them): the stop, the count (at least every
// line within its reach, at most the run), each value bit for bit, and that
// no other value was written. Returns an empty string when all agree,
// otherwise what differs.
std::string plainLinesDifference(const PlainLinesPath& path, const std::string& bytes, std::size_t most,
                                 GuardedBytes& memory);

#endif  // LOADKVF_TESTS_SUPPORT_PLAIN_LINES_CHECK_H
