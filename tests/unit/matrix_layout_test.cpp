// Values in file order into the column-major matrix, with every layout of
// whole rows this machine runs, for shapes that leave every remainder of the
// 8- and 4-row and 8- and 4-column steps, laid at once and in pieces that cut rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "reader/cpu_features.h"
#include "reader/matrix_layout.h"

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
    const InstructionSet best = bestInstructionSet();
    if (lowerInstructionSet(best, InstructionSet::Avx2) != InstructionSet::Avx2) {
        std::printf("the AVX2 layout is not tested: this machine's best is %s\n", instructionSetName(best));
        return;
    }
#if LOADKVF_X86_64_PATHS
    checkEveryShape(&layWholeRowsWithAvx2);
#endif
}

}  // namespace
