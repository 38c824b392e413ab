// The host's own floors for loadkvf's benchmarks: a MEX function that builds
// and returns the struct loadkvf returns, with an "image" of the asked size
// whose every element is written once, and nothing read from a file.
//
//   s = host_floor(height, width)
//       the zero-fill floor: the matrix from Octave's mxCreateDoubleMatrix,
//       which zero-fills it, written in order on one thread; "image" only.
//   s = host_floor(height, width, fileBytes)
//       the strict floor: all that loadkvf must do for the host and cannot
//       leave out. The whole struct ("comment" a 1-by-1 cell of one string,
//       "raw" 0 by 0), "image" uninitialised (mxCreateUninitNumericMatrix
//       through the Octave adapter, as the module makes it) and written once
//       on as many threads as loadkvf takes for a file of fileBytes bytes.
//   s = host_floor(height, width, fileName)
//       the I/O floor: the strict floor for the file's size, after the
//       file's bytes are read as any reader must read them: stat, open,
//       fstat, read in blocks of at most 1 MiB into one buffer, close;
//       nothing parsed.
//   info = host_floor('kvfinfo', fileName)
//       kvfinfo's host floor: the struct kvfinfo returns, its 13 fields made
//       as kvfinfo makes them (the name for Filename, a date, scalars, a
//       1-by-1 comment cell, a logical), nothing read from the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "gateway/mex_api.h"
#include "parallel/usable_cpus.h"
#include "reader/read_tuning.h"

// host_floor_matrix.cpp: a zero-filled height-by-width matrix of Octave's.
extern "C" mxArray* hostFloorZeroedMatrix(int rows, int cols);

namespace {

// loadkvf's rule for a block's threads; the header's few bytes change no
// count that matters here.
unsigned threadsForFile(std::uint64_t fileBytes) { return threadsForValueBytes(fileBytes, parallel::usableCpus()); }

void writeValues(double* data, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
        data[k] = static_cast<double>(k & 0xFFFF);
    }
}

// Every element written once, the elements split in equal runs among the
// threads; the calling thread takes the first run.
void writeOnThreads(double* data, std::size_t count, unsigned threads) {
    std::vector<std::thread> others;
    const std::size_t run = (count + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        const std::size_t begin = std::min(count, run * t);
        const std::size_t end = std::min(count, begin + run);
        others.emplace_back(writeValues, data, begin, end);
    }
    writeValues(data, 0, std::min(count, run));
    for (std::thread& thread : others) {
        thread.join();
    }
}

mxArray* resultStruct(mxArray* plhs[]) {
    const int structDims[2] = {1, 1};
    const char* fieldNames[] = {"image", "raw", "comment"};
    plhs[0] = mxCreateStructArray_700(2, structDims, 3, fieldNames);
    return plhs[0];
}

void zeroFillFloor(mxArray* result, int height, int width) {
    mxArray* image = hostFloorZeroedMatrix(height, width);
    mxSetField_700(result, 0, "image", image);
    writeValues(mxGetPr(image), 0, static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
}

void strictFloor(mxArray* result, int height, int width, std::uint64_t fileBytes) {
    const int cellDims[2] = {1, 1};
    mxArray* comments = mxCreateCellArray_700(2, cellDims);
    mxSetCell_700(comments, 0, mxCreateString(" benchmark\n"));
    mxSetField_700(result, 0, "comment", comments);
    mxArray* image = mxCreateUninitNumericMatrix(static_cast<std::size_t>(height), static_cast<std::size_t>(width),
                                                 mxDOUBLE_CLASS, mxREAL);
    mxSetField_700(result, 0, "image", image);
    writeOnThreads(mxGetPr(image), static_cast<std::size_t>(height) * static_cast<std::size_t>(width),
                   threadsForFile(fileBytes));
    mxSetField_700(result, 0, "raw", mxCreateUninitNumericMatrix(0, 0, mxDOUBLE_CLASS, mxREAL));
}

mxArray* scalar(double value) {
    mxArray* number = mxCreateUninitNumericMatrix(1, 1, mxDOUBLE_CLASS, mxREAL);
    *mxGetPr(number) = value;
    return number;
}

void kvfinfoFloor(mxArray* plhs[], const mxArray* name) {
    const int structDims[2] = {1, 1};
    const char* fieldNames[] = {"Filename", "FileModDate", "FileSize",    "Format",   "FormatVersion",
                                "Width",    "Height",      "BitDepth",    "ColorType", "Comment",
                                "HasRawBlock", "RawWidth", "RawHeight"};
    mxArray* info = mxCreateStructArray_700(2, structDims, 13, fieldNames);
    plhs[0] = info;
    const int cellDims[2] = {1, 1};
    mxArray* comments = mxCreateCellArray_700(2, cellDims);
    mxSetCell_700(comments, 0, mxCreateString(" benchmark\n"));
    mxSetField_700(info, 0, "Comment", comments);
    char path[4096];  // the benchmarks' temporary names are short
    mxGetString_700(name, path, static_cast<int>(sizeof path));
    mxSetField_700(info, 0, "Filename", mxCreateString(path));
    mxSetField_700(info, 0, "FileModDate", mxCreateString("31-Dec-2026 08:00:00"));
    mxSetField_700(info, 0, "FileSize", scalar(1528));
    mxSetField_700(info, 0, "Format", mxCreateString("kvf"));
    mxSetField_700(info, 0, "FormatVersion", mxCreateString("P2"));
    mxSetField_700(info, 0, "Width", scalar(16));
    mxSetField_700(info, 0, "Height", scalar(16));
    mxSetField_700(info, 0, "BitDepth", scalar(64));
    mxSetField_700(info, 0, "ColorType", mxCreateString("grayscale"));
    mxSetField_700(info, 0, "HasRawBlock", mxCreateLogicalScalar(true));
    mxSetField_700(info, 0, "RawWidth", scalar(3));
    mxSetField_700(info, 0, "RawHeight", scalar(2));
}

// The file's bytes, read and thrown away; the bytes its fstat gave, 0 for a
// file that cannot be read.
std::uint64_t readFileBytes(const char* name) {
    constexpr std::size_t kMostBlockBytes = std::size_t{1} << 20;
    struct stat byName {};
    struct stat opened {};
    if (::stat(name, &byName) != 0) {
        return 0;
    }
    const int descriptor = ::open(name, O_RDONLY);
    if (descriptor < 0) {
        return 0;
    }
    if (::fstat(descriptor, &opened) != 0) {
        ::close(descriptor);
        return 0;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(opened.st_size);
    const std::size_t blockBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, kMostBlockBytes));
    char* block = static_cast<char*>(mxMalloc(blockBytes));
    std::uint64_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(descriptor, block, blockBytes);
        if (got <= 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
    }
    mxFree(block);
    ::close(descriptor);
    return size;
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 2 && mxIsClass(prhs[0], "char")) {
        kvfinfoFloor(plhs, prhs[1]);
        return;
    }
    if (nrhs != 2 && nrhs != 3) {
        mexErrMsgIdAndTxt("loadkvfBenchmark:hostFloor:arguments",
                          "Two or three inputs required: height, width[, file bytes or file name].");
        return;
    }
    const int height = std::max(0, static_cast<int>(mxGetPr(prhs[0])[0]));
    const int width = std::max(0, static_cast<int>(mxGetPr(prhs[1])[0]));
    mxArray* result = resultStruct(plhs);
    if (nrhs == 2) {
        zeroFillFloor(result, height, width);
    } else if (mxIsClass(prhs[2], "char")) {
        char name[4096];  // the benchmarks' temporary names are short
        mxGetString_700(prhs[2], name, static_cast<int>(sizeof name));
        strictFloor(result, height, width, readFileBytes(name));
    } else {
        strictFloor(result, height, width, static_cast<std::uint64_t>(std::max(0.0, mxGetPr(prhs[2])[0])));
    }
}
