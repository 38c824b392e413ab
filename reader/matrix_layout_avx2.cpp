// Whole rows laid out with AVX2: four rows at a time, each 4-by-8 block of
// values transposed in registers and converted to doubles, so that every
// column gets its four values in one 32-byte store.
//
// Compiled with the normal flags: the function carries its own target (GCC,
// Clang), and runs only where bestInstructionSet() reports AVX2.
#include "reader/matrix_layout.h"

#include "reader/cpu_features.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#if defined(__GNUC__) || defined(__clang__)
#define LOADKVF_AVX2 __attribute__((target("avx2")))
#else
#define LOADKVF_AVX2
#endif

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

// The four rows of a 4-by-4 square of doubles turned into its four columns.
struct Columns {
    __m256d first, second, third, fourth;
};

LOADKVF_AVX2 Columns transposed(__m256d row0, __m256d row1, __m256d row2, __m256d row3) {
    const __m256d pairs01Low = _mm256_unpacklo_pd(row0, row1);   // r0c0 r1c0 r0c2 r1c2
    const __m256d pairs01High = _mm256_unpackhi_pd(row0, row1);  // r0c1 r1c1 r0c3 r1c3
    const __m256d pairs23Low = _mm256_unpacklo_pd(row2, row3);
    const __m256d pairs23High = _mm256_unpackhi_pd(row2, row3);
    return Columns{_mm256_permute2f128_pd(pairs01Low, pairs23Low, 0x20),
                   _mm256_permute2f128_pd(pairs01High, pairs23High, 0x20),
                   _mm256_permute2f128_pd(pairs01Low, pairs23Low, 0x31),
                   _mm256_permute2f128_pd(pairs01High, pairs23High, 0x31)};
}

LOADKVF_AVX2 __m256d doublesAt(const float* source) { return _mm256_cvtps_pd(_mm_loadu_ps(source)); }

// Rows [row, rowCount) of the band one value at a time, column after column.
void layRowsOneByOne(const float* values, std::size_t rowFirst, std::size_t row, std::size_t rowCount,
                     const MatrixView& matrix) {
    if (row == rowCount) {
        return;  // the common band, cut at a row end in fours: no column to go through
    }
    for (std::size_t column = 0; column < matrix.columns; ++column) {
        for (std::size_t r = row; r < rowCount; ++r) {
            matrix.data[rowFirst + r + column * matrix.rows] = values[r * matrix.columns + column];
        }
    }
}

}  // namespace

LOADKVF_AVX2 void layWholeRowsWithAvx2(const float* values, std::size_t rowFirst, std::size_t rowLast,
                                       const MatrixView& matrix) {
    // Locals, not the view's members: the stores could otherwise change them.
    const std::size_t stride = matrix.columns;
    const std::size_t rows = matrix.rows;
    const std::size_t rowCount = rowLast - rowFirst;
    std::size_t row = 0;
    for (; row + 4 <= rowCount; row += 4) {
        const float* source = values + row * stride;
        double* target = matrix.data + rowFirst + row;
        std::size_t column = 0;
        for (; column + 8 <= stride; column += 8, target += 8 * rows) {
            const EightColumns columns =
                transposed(_mm256_loadu_ps(source + column), _mm256_loadu_ps(source + stride + column),
                           _mm256_loadu_ps(source + 2 * stride + column), _mm256_loadu_ps(source + 3 * stride + column));
            storeColumnPair(columns.first, target, target + 4 * rows);
            storeColumnPair(columns.second, target + rows, target + 5 * rows);
            storeColumnPair(columns.third, target + 2 * rows, target + 6 * rows);
            storeColumnPair(columns.fourth, target + 3 * rows, target + 7 * rows);
        }
        for (; column + 4 <= stride; column += 4, target += 4 * rows) {
            const Columns columns = transposed(doublesAt(source + column), doublesAt(source + stride + column),
                                               doublesAt(source + 2 * stride + column),
                                               doublesAt(source + 3 * stride + column));
            _mm256_storeu_pd(target, columns.first);
            _mm256_storeu_pd(target + rows, columns.second);
            _mm256_storeu_pd(target + 2 * rows, columns.third);
            _mm256_storeu_pd(target + 3 * rows, columns.fourth);
        }
        for (; column < stride; ++column, target += rows) {
            for (std::size_t r = 0; r < 4; ++r) {
                target[r] = source[r * stride + column];
            }
        }
    }
    layRowsOneByOne(values, rowFirst, row, rowCount, matrix);
}

#endif  // LOADKVF_X86_64_PATHS
