#include "reader/layout/matrix_layout.h"

#include "reader/instruction_set_targets.h"

#if !LOADKVF_BASELINE_SSE2

// Column after column, so that the matrix is written in runs; the values, a
// few rows, stay in the cache meanwhile.
void layWholeRows(const float* values, std::size_t rowFirst, std::size_t rowLast, const MatrixView& matrix) {
    const std::size_t stride = matrix.columns;
    const std::size_t rowCount = rowLast - rowFirst;
    for (std::size_t column = 0; column < matrix.columns; ++column) {
        double* target = matrix.data + column * matrix.rows + rowFirst;
        const float* source = values + column;
        std::size_t row = 0;
        for (; row + 4 <= rowCount; row += 4) {  // four at a time: the loop costs less than the copies
            target[row] = source[row * stride];
            target[row + 1] = source[(row + 1) * stride];
            target[row + 2] = source[(row + 2) * stride];
            target[row + 3] = source[(row + 3) * stride];
        }
        for (; row < rowCount; ++row) {
            target[row] = source[row * stride];
        }
    }
}

#endif  // !LOADKVF_BASELINE_SSE2
