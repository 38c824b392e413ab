// Which host the module is built for, decided here alone, and what each
// host's build does differently. Every other file tests the macros below,
// never the build's own flags.
//
// A build names its host with one flag: MATLAB's mex defines MATLAB_MEX_FILE,
// and so do this project's MATLAB builds (gateway/CMakeLists.txt: the
// MinGW-w64 loadkvf.mexw64, loadkvf.mexa64); the Octave builds (CMake's
// loadkvf_octave_host, build_loadkvf in Octave, the Octave package's Makefile)
// define LOADKVF_HOST_OCTAVE. A build that names neither (the unit tests, the
// fuzzers, the benchmarks) runs on the test host, whose text is MATLAB's
// UTF-16 but whose file names come through mxGetString, as on Octave.
// CTest (lists.host_decided_in_one_header) checks that no other source
// reads those flags and that every Octave build defines its flag.
#ifndef LOADKVF_GATEWAY_MODULE_HOST_H
#define LOADKVF_GATEWAY_MODULE_HOST_H

#if defined(MATLAB_MEX_FILE) && !defined(LOADKVF_HOST_OCTAVE)
#define LOADKVF_HOST_MATLAB 1
#endif

// MATLAB on Windows converts text to the ANSI code page in mxGetString, which
// cannot hold every name, so there the name is taken from its UTF-16
// characters. Octave, on every system, holds UTF-8 and gives it through
// mxGetString, as MATLAB elsewhere gives the locale's multibyte text.
#if defined(_WIN32) && defined(LOADKVF_HOST_MATLAB)
#define LOADKVF_NAME_FROM_UTF16 1
#endif

// MATLAB's modules that carry a runtime of their own stay loaded from their
// first call (gateway/module_lifetime.h says why): on Windows a MinGW-w64
// build, pinned with GetModuleHandleExW; on Linux with RTLD_NODELETE.
#if defined(_WIN32) && defined(__MINGW32__) && defined(LOADKVF_HOST_MATLAB)
#define LOADKVF_KEEP_LOADED_BY_PINNING 1
#elif defined(__linux__) && defined(LOADKVF_HOST_MATLAB)
#define LOADKVF_KEEP_LOADED_BY_NODELETE 1
#endif

// writekvf checks the number of its inputs and outputs itself, as each host
// checks an M-file's, and says so in the host's own words.
#if defined(LOADKVF_HOST_OCTAVE)
#define LOADKVF_HOST_WORDS_OF_OCTAVE 1
#endif

// Microsoft's compiler takes C++17 (/std:c++17, with the library parts
// the module uses) from Visual Studio 2017 version 15.7; an older one would
// stop with pages of errors, so this says why first. build_loadkvf stops
// before Visual Studio 2017; mex names only the year of a Visual Studio,
// not its update.
#if defined(_MSC_VER) && !defined(__clang__) && _MSC_VER < 1914
#error "loadkvf needs Visual Studio 2017 version 15.7 or later (C++17): update it, or use the prebuilt loadkvf.mexw64."
#endif

#endif  // LOADKVF_GATEWAY_MODULE_HOST_H
