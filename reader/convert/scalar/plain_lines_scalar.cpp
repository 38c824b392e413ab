// Plain value lines one at a time with word arithmetic: the code of every
// machine, and of those without the vector sets.
#include "reader/convert/plain_lines.h"
#include "reader/convert/plain_lines_words.h"

template <>
PlainLines convertPlainLines<InstructionSet::Scalar>(const char* position, const char* end, std::size_t most,
                                                     float* values) {
    std::size_t count = 0;
    while (count < most && end - position >= plain_lines::kLongestPlainLine &&
           plain_lines::convertOnePlainLine(position, values[count])) {
        ++count;
    }
    return PlainLines{position, count};
}
