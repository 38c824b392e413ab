// The host floor's matrix, made by Octave's own mxCreateDoubleMatrix, which
// zero-fills it (the module's matrices are left uninitialised). Only this
// file sees Octave's headers; host_floor_mex.cpp uses the module's
// declarations and the adapter, as the module does.
#include <mex.h>

extern "C" mxArray* hostFloorZeroedMatrix(int rows, int cols) {
    return mxCreateDoubleMatrix(rows < 0 ? 0 : rows, cols < 0 ? 0 : cols, mxREAL);
}
