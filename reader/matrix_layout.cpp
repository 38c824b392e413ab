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

}  // namespace

void layBandPartOneByOne(const float* values, std::size_t rowFirst, std::size_t rowBegin, std::size_t rowEnd,
                         std::size_t columnBegin, std::size_t columnEnd, const MatrixView& matrix) {
    if (rowBegin == rowEnd) {
        return;  // the common band, cut at a row end in fours: no column to go through
    }
    for (std::size_t column = columnBegin; column < columnEnd; ++column) {
        for (std::size_t row = rowBegin; row < rowEnd; ++row) {
            matrix.data[rowFirst + row + column * matrix.rows] = values[row * matrix.columns + column];
        }
    }
}

void valuesToMatrix(const float* values, std::size_t firstIndex, std::size_t count, const MatrixView& matrix,
                    WholeRowsLayout layRows) {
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
    layRows(values, row, row + wholeRows, matrix);
    values += wholeRows * columns;
    count -= wholeRows * columns;
    row += wholeRows;
    layRowPart(values, row, 0, count, matrix);  // the start of a row the next values go on with
}
