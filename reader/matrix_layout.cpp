#include "reader/matrix_layout.h"

#include <algorithm>

namespace {

// Part of one row: columns [columnFirst, columnLast) of row `row`.
void layRowPart(const float* values, std::size_t row, std::size_t columnFirst, std::size_t columnLast,
                const MatrixView& matrix) {
    for (std::size_t column = columnFirst; column < columnLast; ++column) {
        matrix.data[row + column * matrix.rows] = values[column - columnFirst];
    }
}

// Whole rows [rowFirst, rowLast), column after column, so that the matrix is
// written in runs; the values, a few rows, stay in the cache meanwhile.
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

}  // namespace

void valuesToMatrix(const float* values, std::size_t firstIndex, std::size_t count, const MatrixView& matrix) {
    if (count == 0 || matrix.data == nullptr) {
        return;
    }
    const std::size_t columns = matrix.columns;
    std::size_t row = firstIndex / columns;
    std::size_t column = firstIndex % columns;
    if (column != 0) {  // the rest of a row begun before
        const std::size_t columnLast = std::min(columns, column + count);
        layRowPart(values, row, column, columnLast, matrix);
        const std::size_t laid = columnLast - column;
        values += laid;
        count -= laid;
        ++row;
    }
    const std::size_t wholeRows = count / columns;
    layWholeRows(values, row, row + wholeRows, matrix);
    values += wholeRows * columns;
    count -= wholeRows * columns;
    row += wholeRows;
    layRowPart(values, row, 0, count, matrix);  // the start of a row the next values go on with
}
