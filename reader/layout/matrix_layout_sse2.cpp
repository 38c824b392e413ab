#include "reader/layout/matrix_layout.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_BASELINE_SSE2

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

// Four floats as doubles at `target`.
void storeAsDoubles(double* target, __m128 values) {
    _mm_storeu_pd(target, _mm_cvtps_pd(values));
    _mm_storeu_pd(target + 2, _mm_cvtps_pd(_mm_movehl_ps(values, values)));
}

}  // namespace

// Four rows at a time: each 4-by-4 square of values is transposed in
// registers, so that every column gets its four values in one run.
void layWholeRows(const float* values, std::size_t rowFirst, std::size_t rowLast, const MatrixView& matrix) {
    const std::size_t stride = matrix.columns;
    const std::size_t rowCount = rowLast - rowFirst;
    std::size_t row = 0;
    for (; row + 4 <= rowCount; row += 4) {
        const float* source = values + row * stride;
        double* target = matrix.data + rowFirst + row;
        std::size_t column = 0;
        for (; column + 4 <= stride; column += 4) {
            __m128 first = _mm_loadu_ps(source + column);
            __m128 second = _mm_loadu_ps(source + stride + column);
            __m128 third = _mm_loadu_ps(source + 2 * stride + column);
            __m128 fourth = _mm_loadu_ps(source + 3 * stride + column);
            _MM_TRANSPOSE4_PS(first, second, third, fourth);
            double* columnTarget = target + column * matrix.rows;
            storeAsDoubles(columnTarget, first);
            storeAsDoubles(columnTarget + matrix.rows, second);
            storeAsDoubles(columnTarget + 2 * matrix.rows, third);
            storeAsDoubles(columnTarget + 3 * matrix.rows, fourth);
        }
        layBandPartOneByOne(values, rowFirst, row, row + 4, column, stride, matrix);
    }
    layRowsOneAfterAnother(values, rowFirst, row, rowCount, matrix);
}

#endif  // LOADKVF_BASELINE_SSE2
