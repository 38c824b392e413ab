#include "gateway/result_assembly.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "parallel/parallel_tasks.h"

namespace {

// Row-major floats to column-major doubles, in tiles so that neither side is
// walked with a stride across the whole matrix; columns [columnFirst,
// columnLast) only.
void copyColumnsToColumnMajor(const float* source, double* target, std::size_t rows, std::size_t columns,
                              std::size_t columnFirst, std::size_t columnLast) {
    constexpr std::size_t kTile = 32;
    for (std::size_t rowBegin = 0; rowBegin < rows; rowBegin += kTile) {
        const std::size_t rowEnd = std::min(rowBegin + kTile, rows);
        for (std::size_t columnBegin = columnFirst; columnBegin < columnLast; columnBegin += kTile) {
            const std::size_t columnEnd = std::min(columnBegin + kTile, columnLast);
            for (std::size_t column = columnBegin; column < columnEnd; ++column) {
                for (std::size_t row = rowBegin; row < rowEnd; ++row) {
                    target[row + column * rows] = source[row * columns + column];
                }
            }
        }
    }
}

// Large matrices are laid out on several threads, each taking a band of
// columns, so that each writes one contiguous part of the target.
void copyRowMajorToColumnMajor(const float* source, double* target, std::size_t rows, std::size_t columns) {
    constexpr std::size_t kValuesPerTask = std::size_t{1} << 19;
    const std::size_t tasks =
        std::max<std::size_t>(1, std::min<std::size_t>({parallel::availableThreads(), rows * columns / kValuesPerTask, columns}));
    parallel::runTasks(tasks, [=](std::size_t task) {
        copyColumnsToColumnMajor(source, target, rows, columns, columns * task / tasks, columns * (task + 1) / tasks);
    });
}

int checkedCellCount(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("too many comment lines for one cell array");
    }
    return static_cast<int>(count);
}

// The matrix of block 1 (image) or 2; a host that cannot make it reports
// that as std::bad_alloc, which tells the block.
mxArray* blockMatrix(int block, std::int32_t height, std::int32_t width, const ValueSequence& values) {
    try {
        return valuesToMatrix(height, width, values);
    } catch (const std::bad_alloc&) {
        throw BlockOutOfMemory(block, width, height);
    }
}

}  // namespace

mxArray* valuesToMatrix(std::int32_t height, std::int32_t width, const ValueSequence& values) {
    if (height < 0 || width < 0) {
        throw std::out_of_range("negative matrix size");
    }
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t columns = static_cast<std::size_t>(width);
    if (rows * columns > values.size()) {
        throw std::out_of_range("matrix larger than its values");
    }
    mxArray* matrix = mxCreateDoubleMatrix_700(height, width, mxREAL);
    if (rows * columns > 0) {
        copyRowMajorToColumnMajor(values.data(), mxGetPr(matrix), rows, columns);
    }
    return matrix;
}

void assembleResult(mxArray* result, std::int32_t width, std::int32_t height,
                    std::int32_t rawWidth, std::int32_t rawHeight,
                    const ValueSequence& imageValues, const ValueSequence& rawValues,
                    const std::vector<std::string>& comments) {
    if (imageValues.empty() || comments.empty()) {
        return;
    }
    const int cellDims[1] = {checkedCellCount(comments.size())};
    mxArray* commentCells = mxCreateCellArray_700(1, cellDims);
    mxSetField_700(result, 0, "comment", commentCells);
    for (int i = 0; i < cellDims[0]; ++i) {
        // Each comment starts with its "#", which the cell leaves off.
        mxSetCell_700(commentCells, i, mxCreateString(comments[static_cast<std::size_t>(i)].c_str() + 1));
    }
    mxSetField_700(result, 0, "image", blockMatrix(1, height, width, imageValues));
    const std::int64_t rawCount = std::int64_t{rawWidth} * rawHeight;
    if (rawCount >= 0 && static_cast<std::uint64_t>(rawCount) == rawValues.size()) {
        mxSetField_700(result, 0, "raw", blockMatrix(2, rawHeight, rawWidth, rawValues));
    }
}
