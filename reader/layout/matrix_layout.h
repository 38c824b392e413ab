// Values in file order laid into a column-major matrix.
#ifndef LOADKVF_READER_MATRIX_LAYOUT_H
#define LOADKVF_READER_MATRIX_LAYOUT_H

#include <cstddef>

#include "reader/instruction_set_targets.h"
#include "reader/matrix_view.h"

// Lays whole rows [rowFirst, rowLast) of the matrix from `values`, row after row.
using WholeRowsLayout = void (*)(const float* values, std::size_t rowFirst, std::size_t rowLast,
                                 const MatrixView& matrix);

// With SSE2 where the build has it (matrix_layout_sse2.cpp), else one value
// at a time (matrix_layout_scalar.cpp): a layout every machine of the build runs.
void layWholeRows(const float* values, std::size_t rowFirst, std::size_t rowLast, const MatrixView& matrix);

#if LOADKVF_X86_64_PATHS
// With AVX2 (matrix_layout_avx2.cpp); only where the processor has it.
void layWholeRowsWithAvx2(const float* values, std::size_t rowFirst, std::size_t rowLast, const MatrixView& matrix);
#endif
#if LOADKVF_NEON_PATHS
// With NEON (matrix_layout_neon.cpp), on 64-bit ARM.
void layWholeRowsWithNeon(const float* values, std::size_t rowFirst, std::size_t rowLast, const MatrixView& matrix);
#endif

// The part of a band of whole rows that a vector layout leaves, one value at
// a time: its rows [rowBegin, rowEnd) and columns [columnBegin, columnEnd),
// the band's row 0 being the matrix's row `rowFirst`.
void layBandPartOneByOne(const float* values, std::size_t rowFirst, std::size_t rowBegin, std::size_t rowEnd,
                         std::size_t columnBegin, std::size_t columnEnd, const MatrixView& matrix);

// Columns [columnFirst, columnLast) of row `row`, from `values` (the value
// of column columnFirst first).
void layRowPart(const float* values, std::size_t row, std::size_t columnFirst, std::size_t columnLast,
                const MatrixView& matrix);

// Rows [rowBegin, rowEnd) of a band of whole rows, fewer than a vector layout
// takes at once, each row on its own; the band's row 0 is the matrix's row
// `rowFirst`.
void layRowsOneAfterAnother(const float* values, std::size_t rowFirst, std::size_t rowBegin, std::size_t rowEnd,
                            const MatrixView& matrix);

// Lays `count` values, the block's values from `firstIndex` on in file order
// (value k at row k / columns, column k % columns), into the matrix; its
// whole rows with `layRows`.
void valuesToMatrix(const float* values, std::size_t firstIndex, std::size_t count, const MatrixView& matrix,
                    WholeRowsLayout layRows);

// The matrix's memory as `parts` runs of whole 2 MiB pages (the first and
// last runs take the partial pages at the ends), one for each thread that
// first touches it.
struct MatrixPages {
    unsigned char* begin = nullptr;
    std::size_t bytes = 0;
    std::size_t parts = 0;
};
MatrixPages matrixPages(const MatrixView& matrix, std::size_t parts);

// Asks the system for large pages over the matrix's whole 2 MiB pages (those
// wholly inside it) when it takes 32 MiB or more, before it is first
// written; a hint, and nothing where the system has no such call. Returns
// whether it asked.
bool adviseLargePages(const MatrixPages& pages) noexcept;

// Writes each memory page of run `part` once, leaving every byte as it was,
// so that the page faults of a fresh matrix fall on the thread that takes
// the run, in one stretch, and not one by one where the values land.
void firstTouchPart(const MatrixPages& pages, std::size_t part) noexcept;

#endif  // LOADKVF_READER_MATRIX_LAYOUT_H
