/*
 * Checks that a matrix of any supported element type holds only 32-bit integers, and converts runs
 * of its rows from column-major to row order. Both entry points go through withElements, which
 * turns the untyped data pointer into a typed one and picks the matching template. The conversion
 * does no checks of its own, so checkValues must have returned Integers first.
 */
#include "writer/value_matrix.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

constexpr double kSmallest = -2147483648.0;
constexpr double kLargest = 2147483647.0;

std::size_t valueCount(const ValueMatrix& matrix) { return matrix.rows * matrix.columns; }

// Floating values: finite and whole first, then in range.
template <typename Real>
ValueCheck checkReal(const Real* values, std::size_t count) {
    // Two flags instead of an early return, because a later fraction outranks an earlier large
    // value: {3e9, 0.5} gives NotIntegers, {3e9, 1} gives OutOfRange.
    bool notInteger = false;
    bool outOfRange = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Compared as double, which holds both limits exactly. As a float, 2147483647 would round
        // to 2147483648 and let that value through.
        const double value = static_cast<double>(values[i]);
        // NaN fails both comparisons of the first test; Inf is out of every range.
        notInteger |= !(value == std::trunc(value)) || std::isinf(value);
        outOfRange |= value < kSmallest || value > kLargest;
    }
    return notInteger ? ValueCheck::NotIntegers : outOfRange ? ValueCheck::OutOfRange : ValueCheck::Integers;
}

template <typename Integer>
ValueCheck checkInteger(const Integer* values, std::size_t count) {
    // These types cannot leave the 32-bit range, so their values need no look; uint32 has the same
    // size but reaches 4294967295 and takes the loop.
    if constexpr (sizeof(Integer) < sizeof(std::int32_t) ||
                  (sizeof(Integer) == sizeof(std::int32_t) && std::is_signed_v<Integer>)) {
        return ValueCheck::Integers;
    } else {
        bool outOfRange = false;
        for (std::size_t i = 0; i < count; ++i) {
            if constexpr (std::is_signed_v<Integer>) {
                outOfRange |= values[i] < std::numeric_limits<std::int32_t>::min() ||
                              values[i] > std::numeric_limits<std::int32_t>::max();
            } else {
                // Only the upper limit is tested: the negative lower one, converted to an unsigned
                // type, would become a huge number.
                outOfRange |= values[i] > static_cast<Integer>(std::numeric_limits<std::int32_t>::max());
            }
        }
        return outOfRange ? ValueCheck::OutOfRange : ValueCheck::Integers;
    }
}

// Runs use(typedPointer) with the matrix's data as its element type.
template <typename Use>
auto withElements(const ValueMatrix& matrix, const Use& use) {
    // The return type is deduced from all the branches, so use must return the same type for every
    // element type.
    switch (matrix.type) {
        case ValueType::Double: return use(static_cast<const double*>(matrix.data));
        case ValueType::Single: return use(static_cast<const float*>(matrix.data));
        case ValueType::Int8: return use(static_cast<const std::int8_t*>(matrix.data));
        case ValueType::UInt8: return use(static_cast<const std::uint8_t*>(matrix.data));
        case ValueType::Int16: return use(static_cast<const std::int16_t*>(matrix.data));
        case ValueType::UInt16: return use(static_cast<const std::uint16_t*>(matrix.data));
        case ValueType::Int32: return use(static_cast<const std::int32_t*>(matrix.data));
        case ValueType::UInt32: return use(static_cast<const std::uint32_t*>(matrix.data));
        case ValueType::Int64: return use(static_cast<const std::int64_t*>(matrix.data));
        case ValueType::UInt64: return use(static_cast<const std::uint64_t*>(matrix.data));
        case ValueType::Logical: break;
    }
    return use(static_cast<const std::uint8_t*>(matrix.data));  // a logical is one byte, 0 or 1
}

template <typename Element>
void copyRows(const Element* values, std::size_t rows, std::size_t columns, std::size_t firstRow,
              std::size_t rowCount, std::int32_t* into) {
    // Column by column, each column's few rows in one cache line or two; a
    // value that passed the check converts exactly (and -0 becomes 0).
    for (std::size_t c = 0; c < columns; ++c) {
        // With 100 rows, firstRow 32 and 3 columns, column 2 starts here at values + 232; its next
        // value (r = 1) is element 233 and goes to into[5].
        const Element* column = values + c * rows + firstRow;
        for (std::size_t r = 0; r < rowCount; ++r) {
            into[r * columns + c] = static_cast<std::int32_t>(column[r]);
        }
    }
}

}  // namespace

ValueCheck checkValues(const ValueMatrix& matrix) noexcept {
    const std::size_t count = valueCount(matrix);
    // Returns before data is touched, as it may be null for an empty matrix.
    if (count == 0) {
        return ValueCheck::Integers;
    }
    return withElements(matrix, [count](const auto* values) {
        using Element = std::remove_cv_t<std::remove_pointer_t<decltype(values)>>;
        if constexpr (std::is_floating_point_v<Element>) {
            return checkReal(values, count);
        } else {
            return checkInteger(values, count);
        }
    });
}

// The caller provides room for rowCount * columns integers and keeps firstRow + rowCount within
// the rows. A value outside the 32-bit range would make the cast undefined.
void copyRowsAsIntegers(const ValueMatrix& matrix, std::size_t firstRow, std::size_t rowCount,
                        std::int32_t* into) noexcept {
    if (rowCount == 0 || matrix.columns == 0) {
        return;
    }
    withElements(matrix, [&](const auto* values) {
        copyRows(values, matrix.rows, matrix.columns, firstRow, rowCount, into);
        return 0;
    });
}
