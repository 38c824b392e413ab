// Whole rows laid out with NEON (64-bit ARM): four rows at a time, each
// 4-by-4 square of values transposed in registers and converted to doubles,
// so that every column gets its four values in one run; the columns and
// rows left over one value at a time.
#include "reader/instruction_set_targets.h"
#include "reader/layout/matrix_layout.h"

#if LOADKVF_NEON_PATHS

#include <arm_neon.h>

namespace {

// Four floats as doubles at `target`.
void storeAsDoubles(double* target, float32x4_t values) {
    vst1q_f64(target, vcvt_f64_f32(vget_low_f32(values)));
    vst1q_f64(target + 2, vcvt_high_f64_f32(values));
}

}  // namespace

void layWholeRowsWithNeon(const float* values, std::size_t rowFirst, std::size_t rowLast, const MatrixView& matrix) {
    // Copies of the matrix's shape: its doubles may alias `matrix` as far
    // as the compiler knows, which would read it again after each store.
    const std::size_t stride = matrix.columns;
    const std::size_t rows = matrix.rows;
    double* const data = matrix.data;
    const std::size_t rowCount = rowLast - rowFirst;
    std::size_t row = 0;
    for (; row + 4 <= rowCount; row += 4) {
        const float* source = values + row * stride;
        double* target = data + rowFirst + row;
        std::size_t column = 0;
        for (; column + 4 <= stride; column += 4) {
            // Pairs of rows interleaved, then their halves paired: column k
            // of the four rows in one register.
            const float32x4_t row0 = vld1q_f32(source + column);
            const float32x4_t row1 = vld1q_f32(source + stride + column);
            const float32x4_t row2 = vld1q_f32(source + 2 * stride + column);
            const float32x4_t row3 = vld1q_f32(source + 3 * stride + column);
            const float64x2_t even01 = vreinterpretq_f64_f32(vtrn1q_f32(row0, row1));
            const float64x2_t odd01 = vreinterpretq_f64_f32(vtrn2q_f32(row0, row1));
            const float64x2_t even23 = vreinterpretq_f64_f32(vtrn1q_f32(row2, row3));
            const float64x2_t odd23 = vreinterpretq_f64_f32(vtrn2q_f32(row2, row3));
            double* columnTarget = target + column * rows;
            storeAsDoubles(columnTarget, vreinterpretq_f32_f64(vtrn1q_f64(even01, even23)));
            storeAsDoubles(columnTarget + rows, vreinterpretq_f32_f64(vtrn1q_f64(odd01, odd23)));
            storeAsDoubles(columnTarget + 2 * rows, vreinterpretq_f32_f64(vtrn2q_f64(even01, even23)));
            storeAsDoubles(columnTarget + 3 * rows, vreinterpretq_f32_f64(vtrn2q_f64(odd01, odd23)));
        }
        layBandPartOneByOne(values, rowFirst, row, row + 4, column, stride, matrix);
    }
    layRowsOneAfterAnother(values, rowFirst, row, rowCount, matrix);
}

#endif  // LOADKVF_NEON_PATHS
