// Where a block's values go: the caller's column-major matrix.
#ifndef LOADKVF_READER_MATRIX_VIEW_H
#define LOADKVF_READER_MATRIX_VIEW_H

#include <cstddef>

// A block's matrix: rows by columns, element (r, c) at data[r + c * rows].
struct MatrixView {
    double* data = nullptr;  // nullptr: the values are read and checked, not kept
    std::size_t rows = 0;
    std::size_t columns = 0;
};

#endif  // LOADKVF_READER_MATRIX_VIEW_H
