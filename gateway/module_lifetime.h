// How long the module stays in the host's process.
#ifndef LOADKVF_GATEWAY_MODULE_LIFETIME_H
#define LOADKVF_GATEWAY_MODULE_LIFETIME_H

// Keeps MATLAB's module (loadkvf.mexw64 built with MinGW-w64, loadkvf.mexa64)
// loaded from its first call until the process ends.
//
// MATLAB unloads a MEX file on "clear mex", "clear all" and "clear functions".
// The runtime linked into the module leaks on every unload: on Windows the
// MinGW-w64 runtime (winpthreads, libstdc++, libgcc) leaves thread-local-
// storage indices allocated, and after a few hundred such cycles the process
// has none left and aborts; on Linux the static libstdc++ allocates its
// emergency exception pool (about 70 KB) when the module is loaded and never
// frees it. A module kept loaded is loaded once: the host's unload leaves it
// in place, and the next load finds it. Elsewhere (Octave, MSVC builds, other
// systems) this does nothing.
void keepModuleLoaded() noexcept;

#endif  // LOADKVF_GATEWAY_MODULE_LIFETIME_H
