// Whole rows laid out with AVX2: eight rows at a time (then four), each
// 4-by-8 block of values transposed in registers and converted to doubles,
// so that every column gets four values in one 32-byte store and its eight
// in two stores side by side; the last columns (fewer than 8) each with one
// gather of four values; the last rows (fewer than 4) one row at a time,
// eight columns a round. A matrix of one column or one
// row takes its values as they are; one of 2 to 7 columns, a column at a
// time, eight rows gathered at once.
//
// Compiled with the normal flags: the function carries its own target (GCC,
// Clang), and runs only where bestInstructionSet() reports AVX2.
#include "reader/layout/matrix_layout.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

namespace {

// The eight columns of four rows of 8 floats, four values each: columns 0
// and 4 in `first` (column 0 in the low half), 1 and 5 in `second`, and so on.
struct EightColumns {
    __m256 first, second, third, fourth;
};

LOADKVF_AVX2 EightColumns transposed(__m256 row0, __m256 row1, __m256 row2, __m256 row3) {
    const __m256 pairs01Low = _mm256_unpacklo_ps(row0, row1);   // columns 0, 1 (4, 5) of rows 0 and 1
    const __m256 pairs01High = _mm256_unpackhi_ps(row0, row1);  // columns 2, 3 (6, 7)
    const __m256 pairs23Low = _mm256_unpacklo_ps(row2, row3);
    const __m256 pairs23High = _mm256_unpackhi_ps(row2, row3);
    return EightColumns{_mm256_shuffle_ps(pairs01Low, pairs23Low, _MM_SHUFFLE(1, 0, 1, 0)),
                        _mm256_shuffle_ps(pairs01Low, pairs23Low, _MM_SHUFFLE(3, 2, 3, 2)),
                        _mm256_shuffle_ps(pairs01High, pairs23High, _MM_SHUFFLE(1, 0, 1, 0)),
                        _mm256_shuffle_ps(pairs01High, pairs23High, _MM_SHUFFLE(3, 2, 3, 2))};
}

// Two columns' four values as doubles: the low half's at `low`, the high half's at `high`.
LOADKVF_AVX2 void storeColumnPair(__m256 columns, double* low, double* high) {
    _mm256_storeu_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(columns)));
    _mm256_storeu_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(columns, 1)));
}

// Four rows of eight columns, `stride` apart at `source`, into the eight
// columns from `target` on, `rows` apart: each column's four values in one store.
LOADKVF_AVX2_INLINE void layFourRowsOfEightColumns(const float* source, std::size_t stride, double* target,
                                                   std::size_t rows) {
    const EightColumns columns = transposed(_mm256_loadu_ps(source), _mm256_loadu_ps(source + stride),
                                            _mm256_loadu_ps(source + 2 * stride), _mm256_loadu_ps(source + 3 * stride));
    storeColumnPair(columns.first, target, target + 4 * rows);
    storeColumnPair(columns.second, target + rows, target + 5 * rows);
    storeColumnPair(columns.third, target + 2 * rows, target + 6 * rows);
    storeColumnPair(columns.fourth, target + 3 * rows, target + 7 * rows);
}

// `count` floats as doubles, side by side at `target`.
LOADKVF_AVX2 void convertRun(const float* values, double* target, std::size_t count) {
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 eight = _mm256_loadu_ps(values + k);
        _mm256_storeu_pd(target + k, _mm256_cvtps_pd(_mm256_castps256_ps128(eight)));
        _mm256_storeu_pd(target + k + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(eight, 1)));
    }
    for (; k < count; ++k) {
        target[k] = values[k];
    }
}

// Columns [columnFirst, stride) of four rows of `stride` values at `source`,
// each column's four values gathered into one 32-byte store from `target`
// on (column columnFirst's), `rows` apart.
LOADKVF_AVX2 void layLastColumns(const float* source, std::size_t columnFirst, std::size_t stride, double* target,
                                 std::size_t rows) {
    const int step = static_cast<int>(stride);
    const __m128i rowOffsets = _mm_setr_epi32(0, step, 2 * step, 3 * step);
    for (std::size_t column = columnFirst; column < stride; ++column, target += rows) {
        _mm256_storeu_pd(target, _mm256_cvtps_pd(_mm_i32gather_ps(source + column, rowOffsets, 4)));
    }
}

// Two doubles into two columns, `step` apart.
LOADKVF_AVX2_INLINE void storeAcross(__m128d pair, double* target, std::size_t step) {
    _mm_storel_pd(target, pair);
    _mm_storeh_pd(target + step, pair);
}

// Row `row` of `stride` values at `values` into its columns from `target`
// on, `step` apart: each column takes one value, eight columns a round.
LOADKVF_AVX2 void layRowAcross(const float* values, std::size_t count, double* target, std::size_t step) {
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8, target += 8 * step) {
        const __m256 eight = _mm256_loadu_ps(values + k);
        const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(eight));
        const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(eight, 1));
        storeAcross(_mm256_castpd256_pd128(low), target, step);
        storeAcross(_mm256_extractf128_pd(low, 1), target + 2 * step, step);
        storeAcross(_mm256_castpd256_pd128(high), target + 4 * step, step);
        storeAcross(_mm256_extractf128_pd(high, 1), target + 6 * step, step);
    }
    for (; k < count; ++k, target += step) {
        *target = values[k];
    }
}

// Whole rows of a matrix 2 to 7 columns wide: column after column, eight
// rows of a column gathered at once into two 32-byte stores.
LOADKVF_AVX2 void layNarrowRows(const float* values, std::size_t rowFirst, std::size_t rowCount,
                                const MatrixView& matrix) {
    const std::size_t stride = matrix.columns;
    const int step = static_cast<int>(stride);
    const __m256i rowOffsets = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
    for (std::size_t column = 0; column < stride; ++column) {
        double* target = matrix.data + column * matrix.rows + rowFirst;
        const float* source = values + column;
        std::size_t row = 0;
        for (; row + 8 <= rowCount; row += 8) {
            const __m256 eight = _mm256_i32gather_ps(source + row * stride, rowOffsets, 4);
            _mm256_storeu_pd(target + row, _mm256_cvtps_pd(_mm256_castps256_ps128(eight)));
            _mm256_storeu_pd(target + row + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(eight, 1)));
        }
        for (; row < rowCount; ++row) {
            target[row] = source[row * stride];
        }
    }
}

// Whether four rows' offsets from a row's start fit the gather's 32-bit indices.
constexpr std::size_t kMostGatheredStride = 0x7FFFFFFF / 3;

}  // namespace

LOADKVF_AVX2 void layWholeRowsWithAvx2(const float* values, std::size_t rowFirst, std::size_t rowLast,
                                       const MatrixView& matrix) {
    // Locals, not the view's members: the stores could otherwise change them.
    const std::size_t stride = matrix.columns;
    const std::size_t rows = matrix.rows;
    const std::size_t rowCount = rowLast - rowFirst;
    if (stride == 1) {  // column-major is row-major
        convertRun(values, matrix.data + rowFirst, rowCount);
        return;
    }
    if (rows == 1) {  // one row, its columns side by side
        convertRun(values, matrix.data, rowCount * stride);
        return;
    }
    if (stride < 8) {
        layNarrowRows(values, rowFirst, rowCount, matrix);
        return;
    }
    std::size_t row = 0;
    // Eight rows a pass where the band has them: each column then takes its
    // 64 bytes in one visit, a cache line whole (or two halves) and not half
    // of one on each of two passes over every column.
    for (; row + 8 <= rowCount; row += 8) {
        const float* source = values + row * stride;
        double* target = matrix.data + rowFirst + row;
        std::size_t column = 0;
        for (; column + 8 <= stride; column += 8, target += 8 * rows) {
            layFourRowsOfEightColumns(source + column, stride, target, rows);
            layFourRowsOfEightColumns(source + 4 * stride + column, stride, target + 4, rows);
        }
        if (stride <= kMostGatheredStride) {
            layLastColumns(source, column, stride, target, rows);
            layLastColumns(source + 4 * stride, column, stride, target + 4, rows);
        } else {
            layBandPartOneByOne(values, rowFirst, row, row + 8, column, stride, matrix);
        }
    }
    for (; row + 4 <= rowCount; row += 4) {
        const float* source = values + row * stride;
        double* target = matrix.data + rowFirst + row;
        std::size_t column = 0;
        for (; column + 8 <= stride; column += 8, target += 8 * rows) {
            layFourRowsOfEightColumns(source + column, stride, target, rows);
        }
        if (stride <= kMostGatheredStride) {
            layLastColumns(source, column, stride, target, rows);
        } else {
            layBandPartOneByOne(values, rowFirst, row, row + 4, column, stride, matrix);
        }
    }
    for (; row < rowCount; ++row) {
        layRowAcross(values + row * stride, stride, matrix.data + rowFirst + row, rows);
    }
}

#endif  // LOADKVF_X86_64_PATHS
