// The host's own floor for loadkvf's benchmark: a MEX function that builds
// and returns the struct loadkvf returns, with an "image" of the asked size
// whose every element is written once, in order, and nothing read from a file.
//
//   s = host_floor(height, width)
#include <cstddef>

#include "gateway/mex_api.h"

// host_floor_matrix.cpp: a zero-filled height-by-width matrix of Octave's.
extern "C" mxArray* hostFloorZeroedMatrix(int rows, int cols);

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 2) {
        mexErrMsgIdAndTxt("loadkvfBenchmark:hostFloor:arguments", "Two inputs required: height, width.");
        return;
    }
    const int height = static_cast<int>(mxGetPr(prhs[0])[0]);
    const int width = static_cast<int>(mxGetPr(prhs[1])[0]);
    const int structDims[1] = {1};
    const char* fieldNames[] = {"image", "raw", "comment"};
    mxArray* result = mxCreateStructArray_700(1, structDims, 3, fieldNames);
    plhs[0] = result;
    mxArray* image = hostFloorZeroedMatrix(height, width);
    mxSetField_700(result, 0, "image", image);
    double* data = mxGetPr(image);
    const std::size_t count = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
    for (std::size_t k = 0; k < count; ++k) {
        data[k] = static_cast<double>(k & 0xFFFF);
    }
}
