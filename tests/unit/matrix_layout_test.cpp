// Values in file order into the column-major matrix, with every layout of
// whole rows this machine runs, for shapes that leave every remainder of the
// 8- and 4-row and 8- and 4-column steps, laid at once and in pieces that cut rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "reader/cpu_features.h"
#include "reader/layout/matrix_layout.h"

namespace {

// The element that value k of a rows-by-columns block lands in, column-major.
std::size_t placeOf(std::size_t k, std::size_t rows, std::size_t columns) {
    return k / columns + (k % columns) * rows;
}

// Lays values 1, 2, ... of the block in pieces of `piece` values (0: all at
// once) and checks every element, each element written once.
void checkLayout(WholeRowsLayout layRows, std::size_t rows, std::size_t columns, std::size_t piece) {
    const std::size_t count = rows * columns;
    std::vector<float> values(count);
    for (std::size_t k = 0; k < count; ++k) {
        values[k] = static_cast<float>(k + 1);
    }
    std::vector<double> data(count, std::numeric_limits<double>::quiet_NaN());
    const MatrixView matrix{data.data(), rows, columns};
    const std::size_t step = piece == 0 ? count : piece;
    for (std::size_t first = 0; first < count; first += step) {
        valuesToMatrix(values.data() + first, first, std::min(step, count - first), matrix, layRows);
    }
    for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(data[placeOf(k, rows, columns)], static_cast<double>(k + 1))
            << rows << " by " << columns << " in pieces of " << piece << ", value " << k;
    }
}

void checkEveryShape(WholeRowsLayout layRows) {
    for (const std::size_t rows : {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 15, 16, 17, 20, 23}) {
        for (const std::size_t columns : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 16, 17, 20, 33}) {
            for (const std::size_t piece : {0, 1, 5, 4 * 8 + 3}) {
                checkLayout(layRows, rows, columns, piece);
            }
        }
    }
}

TEST(MatrixLayout, EveryValueInItsPlaceWithEveryLayoutThisMachineRuns) {
    checkEveryShape(&layWholeRows);
#if LOADKVF_NEON_PATHS
    checkEveryShape(&layWholeRowsWithNeon);
#endif
    const InstructionSet best = bestInstructionSet();
    if (lowerInstructionSet(best, InstructionSet::Avx2) != InstructionSet::Avx2) {
        std::printf("the AVX2 layout is not tested: this machine's best is %s\n", instructionSetName(best));
        return;
    }
#if LOADKVF_X86_64_PATHS
    checkEveryShape(&layWholeRowsWithAvx2);
#endif
}

// Eight bytes none of which is zero, different for each k (a NaN for some,
// compared as bytes).
double bytePattern(std::size_t k) {
    const std::uint64_t bits = (std::uint64_t{k} * 0x9E3779B97F4A7C15u) | 0x0101010101010101u;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A fresh matrix's first touches and the large page advice leave every
// element as it was, whatever the matrix's place, size and number of runs;
// a run past the last leaves it alone too. Only a matrix of 32 MiB or more
// is advised, where the system has the advice.
TEST(MatrixPages, FirstTouchesAndAdviceLeaveEveryValueAsItWas) {
    const std::size_t pageDoubles = (std::size_t{2} << 20) / sizeof(double);
    struct Case {
        std::size_t offset;  // doubles past a 2 MiB boundary
        std::size_t rows, columns;
        std::size_t parts;
    };
    for (const Case& shape : {Case{0, 1, 1, 1}, Case{3, 7, 5, 4}, Case{1, 512, 1024, 1}, Case{5, 512, 1024, 3},
                              Case{0, 4096, 1024, 8}, Case{pageDoubles - 1, 2049, 2051, 7},
                              Case{17, 4099, 1031, 9}}) {
        const std::size_t count = shape.rows * shape.columns;
        std::vector<double> memory(count + 2 * pageDoubles);
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(memory.data());
        const std::size_t toBoundary = ((std::uintptr_t{2} << 20) - address % (std::uintptr_t{2} << 20)) %
                                       (std::uintptr_t{2} << 20) / sizeof(double);
        double* const data = memory.data() + toBoundary + shape.offset;
        std::vector<double> pattern(4099);
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            pattern[k] = bytePattern(k);
        }
        for (std::size_t k = 0; k < count; ++k) {
            data[k] = pattern[k % pattern.size()];
        }
        const MatrixPages pages = matrixPages(MatrixView{data, shape.rows, shape.columns}, shape.parts);
        ASSERT_EQ(pages.bytes, count * sizeof(double));
        const bool advised = adviseLargePages(pages);
#if defined(__linux__)
        EXPECT_EQ(advised, pages.bytes >= (std::size_t{32} << 20)) << shape.rows << " by " << shape.columns;
#else
        EXPECT_FALSE(advised);
#endif
        for (std::size_t part = 0; part <= shape.parts; ++part) {
            firstTouchPart(pages, part);
        }
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(std::memcmp(&data[k], &pattern[k % pattern.size()], sizeof(double)), 0)
                << shape.rows << " by " << shape.columns << ", value " << k;
        }
    }
    const MatrixPages none = matrixPages(MatrixView{}, 4);
    EXPECT_EQ(none.bytes, 0u);
    firstTouchPart(none, 0);
    EXPECT_FALSE(adviseLargePages(none));
}

}  // namespace
