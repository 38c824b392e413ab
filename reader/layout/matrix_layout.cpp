#include "reader/layout/matrix_layout.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#include "reader/instruction_set_targets.h"

#if LOADKVF_BASELINE_SSE2
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

constexpr std::uintptr_t kLargePageBytes = std::uintptr_t{1} << 21;
// The advice stays with the memory after the call: only a matrix this large,
// which a heap maps on its own and unmaps when it is freed (glibc's
// threshold for that grows up to 32 MiB), is advised, so that the host's
// other memory never inherits it.
constexpr std::size_t kLeastAdvisedBytes = std::size_t{32} << 20;
constexpr std::size_t kPageBytes = 4096;

std::uintptr_t largePageAbove(std::uintptr_t address) {
    return (address + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
}

// A write to the byte at `address` that leaves it as it was: one write fault
// for a page not touched before (a read first would map the zero page and
// fault again on the write).
inline void writeUnchanged(std::uintptr_t address) {
#if defined(_MSC_VER) && !defined(__clang__)
    _InterlockedOr8(reinterpret_cast<volatile char*>(address), 0);
#else
    __atomic_fetch_or(reinterpret_cast<unsigned char*>(address), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
#endif
}

#if LOADKVF_BASELINE_SSE2
// Eight floats of a row at `values` as doubles into eight columns from
// `target` on, `step` apart: each column takes one of them.
inline void layEightAcross(const float* values, double* target, std::size_t step) {
    const __m128 low = _mm_loadu_ps(values);
    const __m128 high = _mm_loadu_ps(values + 4);
    const __m128d first = _mm_cvtps_pd(low);
    const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(low, low));
    const __m128d third = _mm_cvtps_pd(high);
    const __m128d fourth = _mm_cvtps_pd(_mm_movehl_ps(high, high));
    _mm_storel_pd(target, first);
    _mm_storeh_pd(target + step, first);
    _mm_storel_pd(target + 2 * step, second);
    _mm_storeh_pd(target + 3 * step, second);
    _mm_storel_pd(target + 4 * step, third);
    _mm_storeh_pd(target + 5 * step, third);
    _mm_storel_pd(target + 6 * step, fourth);
    _mm_storeh_pd(target + 7 * step, fourth);
}

// Four floats as doubles, side by side at `target`.
inline void storeFourAsDoubles(const float* values, double* target) {
    const __m128 four = _mm_loadu_ps(values);
    _mm_storeu_pd(target, _mm_cvtps_pd(four));
    _mm_storeu_pd(target + 2, _mm_cvtps_pd(_mm_movehl_ps(four, four)));
}
#endif

}  // namespace

// A row's values go one to a column, so a part of a row is laid eight
// columns at a time from two loads; in a matrix of one row the columns are
// side by side, and the part is copied straight on.
void layRowPart(const float* values, std::size_t row, std::size_t columnFirst, std::size_t columnLast,
                const MatrixView& matrix) {
    const std::size_t step = matrix.rows;
    const std::size_t count = columnLast - columnFirst;
    double* target = matrix.data + row + columnFirst * step;
    std::size_t k = 0;
#if LOADKVF_BASELINE_SSE2
    if (step == 1) {
        for (; k + 4 <= count; k += 4) {
            storeFourAsDoubles(values + k, target + k);
        }
    } else {
        for (; k + 8 <= count; k += 8) {
            layEightAcross(values + k, target + k * step, step);
        }
    }
#endif
    for (; k < count; ++k) {
        target[k * step] = values[k];
    }
}

void layRowsOneAfterAnother(const float* values, std::size_t rowFirst, std::size_t rowBegin, std::size_t rowEnd,
                            const MatrixView& matrix) {
    for (std::size_t row = rowBegin; row < rowEnd; ++row) {
        layRowPart(values + row * matrix.columns, rowFirst + row, 0, matrix.columns, matrix);
    }
}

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

// Parts of rows go to `layRows` as a whole row of the matrix of their
// columns alone, so that each instruction set lays them its own way.
void valuesToMatrix(const float* values, std::size_t firstIndex, std::size_t count, const MatrixView& matrix,
                    WholeRowsLayout layRows) {
    if (count == 0 || matrix.data == nullptr) {
        return;
    }
    const std::size_t columns = matrix.columns;
    std::size_t row = firstIndex / columns;
    std::size_t column = firstIndex % columns;
    if (column != 0) {  // the rest of a row begun before: row `row` of the matrix's columns from `column` on
        const std::size_t columnLast = std::min(columns, column + count);
        layRows(values, row, row + 1, MatrixView{matrix.data + column * matrix.rows, matrix.rows, columnLast - column});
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
    if (count > 0) {  // the start of a row the next values go on with
        layRows(values, row, row + 1, MatrixView{matrix.data, matrix.rows, count});
    }
}

MatrixPages matrixPages(const MatrixView& matrix, std::size_t parts) {
    const std::size_t bytes = matrix.data == nullptr ? 0 : matrix.rows * matrix.columns * sizeof(double);
    return MatrixPages{reinterpret_cast<unsigned char*>(matrix.data), bytes, std::max<std::size_t>(parts, 1)};
}

bool adviseLargePages(const MatrixPages& pages) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(pages.begin);
    const std::uintptr_t first = largePageAbove(begin);
    const std::uintptr_t last = (begin + pages.bytes) & ~(kLargePageBytes - 1);
    if (pages.bytes >= kLeastAdvisedBytes && last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // only a hint: its failure is no one's
        return true;
    }
#else
    static_cast<void>(pages);
#endif
    return false;
}

// Run `part` runs from the large page boundary at its share of the bytes to
// the next run's; each page written once, unchanged.
void firstTouchPart(const MatrixPages& pages, std::size_t part) noexcept {
    if (pages.bytes == 0 || part >= pages.parts) {
        return;
    }
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(pages.begin);
    const std::uintptr_t end = begin + pages.bytes;
    const auto boundary = [&](std::size_t k) {
        if (k == 0) {
            return begin;
        }
        if (k == pages.parts) {
            return end;
        }
        return std::min(end, std::max(begin, largePageAbove(begin + pages.bytes / pages.parts * k)));
    };
    const std::uintptr_t runEnd = boundary(part + 1);
    std::uintptr_t address = boundary(part);
    while (address < runEnd) {
        writeUnchanged(address);
        address = (address & ~std::uintptr_t{kPageBytes - 1}) + kPageBytes;
    }
}
