// A block's values as the caller holds them: a column-major matrix of one
// numeric or logical element type, element (r, c) at r + c * rows. The
// writer reads it in place and never changes it.
#ifndef LOADKVF_WRITER_VALUE_MATRIX_H
#define LOADKVF_WRITER_VALUE_MATRIX_H

#include <cstddef>
#include <cstdint>

enum class ValueType { Double, Single, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Logical };

struct ValueMatrix {
    const void* data = nullptr;  // may be nullptr when the matrix has no values
    ValueType type = ValueType::Double;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// What the values are as a KVF block takes them: integers of 32 bits, or
// the first reason they are not. Every value is looked at, and any value
// that is not an integer (a fraction, NaN, Inf) decides before one out of
// range does.
enum class ValueCheck { Integers, NotIntegers, OutOfRange };

ValueCheck checkValues(const ValueMatrix& matrix) noexcept;

// Rows [firstRow, firstRow + rowCount) of a matrix whose values passed
// checkValues, as 32-bit integers in row order: row r at
// into[(r - firstRow) * columns].
void copyRowsAsIntegers(const ValueMatrix& matrix, std::size_t firstRow, std::size_t rowCount,
                        std::int32_t* into) noexcept;

#endif  // LOADKVF_WRITER_VALUE_MATRIX_H
