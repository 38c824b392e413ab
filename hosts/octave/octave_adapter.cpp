// The _700 operations of the module's host declarations, on GNU Octave's MEX
// API. Octave exports only the plain names, with 64-bit mwSize and mwIndex, so
// sizes and indices are widened here; negative ones are clamped to 0, since
// mwSize is signed in Octave. The uninitialised matrix, mxCreateString,
// mxCreateLogicalScalar and mxMalloc are wrapped under names of the module's own (gateway/mex_api.h maps the
// operations to them in builds for Octave), since Octave's own names are the
// ones the wrappers call.
#include <mex.h>
#include <quit.h>  // octave::execution_exception

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "gateway/host_failure.h"

namespace {

// Octave reports memory it cannot allocate by raising its own error, or by
// letting std::bad_alloc out of its operations (a node of its bookkeeping,
// a string); the module takes either as HostOutOfMemory and reports it
// under its identifier. The adapter's own allocations run inside `create`,
// so that none of its std::bad_alloc leaves the module either.
template <typename Create>
auto createdOrOutOfMemory(const Create& create) -> decltype(create()) {
    try {
        return create();
    } catch (const octave::execution_exception&) {
        throw HostOutOfMemory();
    } catch (const std::bad_alloc&) {
        throw HostOutOfMemory();
    }
}

// Runs use(count, wide) with the dims widened: on the stack for the few
// dimensions the module asks for, so that an array's dims cost no allocation.
template <typename Use>
auto withWidenedDims(int ndim, const int* dims, const Use& use) -> decltype(use(mwSize{0}, nullptr)) {
    constexpr int kDimsOnStack = 4;
    const int count = ndim < 0 ? 0 : ndim;
    const auto widen = [&](mwSize* wide) {
        for (int i = 0; i < count; ++i) {
            wide[i] = dims[i] < 0 ? 0 : static_cast<mwSize>(dims[i]);
        }
        return use(static_cast<mwSize>(count), wide);
    };
    if (count <= kDimsOnStack) {
        mwSize wide[kDimsOnStack] = {};
        return widen(wide);
    }
    std::vector<mwSize> wide(static_cast<std::size_t>(count));
    return widen(wide.data());
}

}  // namespace

extern "C" {

// Octave copies the text through a char matrix of its own, which can run out of memory.
int mxGetString_700(const mxArray* array, char* buffer, int bufferLength) {
    return createdOrOutOfMemory(
        [&] { return mxGetString(array, buffer, bufferLength < 0 ? 0 : static_cast<mwSize>(bufferLength)); });
}

mxArray* mxCreateStructArray_700(int ndim, const int* dims, int nfields, const char** fieldNames) {
    return createdOrOutOfMemory([&] {
        return withWidenedDims(ndim, dims, [&](mwSize count, const mwSize* wide) {
            return mxCreateStructArray(count, wide, nfields, fieldNames);
        });
    });
}

mxArray* mxCreateCellArray_700(int ndim, const int* dims) {
    return createdOrOutOfMemory([&] {
        return withWidenedDims(ndim, dims, [](mwSize count, const mwSize* wide) { return mxCreateCellArray(count, wide); });
    });
}

// A size mwSize cannot hold is a matrix no host could allocate.
mxArray* loadkvf_mxCreateUninitNumericMatrix(std::size_t m, std::size_t n, mxClassID classid, mxComplexity flag) {
    constexpr auto kMostElements = static_cast<std::size_t>(std::numeric_limits<mwSize>::max());
    if (m > kMostElements || n > kMostElements) {
        throw HostOutOfMemory();
    }
    return createdOrOutOfMemory([&] {
        return mxCreateUninitNumericMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), classid, flag);
    });
}

mxArray* loadkvf_mxCreateString(const char* text) {
    return createdOrOutOfMemory([&] { return mxCreateString(text); });
}

// The module's mxLogical is a bool; Octave's is a byte of its own type.
mxArray* loadkvf_mxCreateLogicalScalar(bool value) {
    return createdOrOutOfMemory([&] { return mxCreateLogicalScalar(static_cast<mxLogical>(value)); });
}

void* loadkvf_mxMalloc(std::size_t bytes) {
    return createdOrOutOfMemory([&] { return mxMalloc(static_cast<std::size_t>(bytes)); });
}

// Octave's mwSize is as wide as size_t (64-bit indexing), so its dimensions
// are the host's size_t dimensions as they stand.
static_assert(sizeof(mwSize) == sizeof(std::size_t), "Octave built with 64-bit indexing");

std::size_t mxGetNumberOfDimensions_730(const mxArray* array) {
    return static_cast<std::size_t>(mxGetNumberOfDimensions(array));
}

const std::size_t* mxGetDimensions_730(const mxArray* array) {
    return reinterpret_cast<const std::size_t*>(mxGetDimensions(array));
}

mxArray* mxGetCell_700(const mxArray* cellArray, int index) {
    return mxGetCell(cellArray, static_cast<mwIndex>(index < 0 ? 0 : index));
}

void mxSetCell_700(mxArray* cellArray, int index, mxArray* value) {
    mxSetCell(cellArray, static_cast<mwIndex>(index), value);
}

void mxSetField_700(mxArray* structArray, int index, const char* fieldName, mxArray* value) {
    mxSetField(structArray, static_cast<mwIndex>(index), fieldName, value);
}

}  // extern "C"
