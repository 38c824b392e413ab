// How long the module stays in the host's process.
#ifndef LOADKVF_GATEWAY_MODULE_LIFETIME_H
#define LOADKVF_GATEWAY_MODULE_LIFETIME_H

// Keeps loadkvf.mexw64 loaded from its first call until the process ends.
//
// MATLAB unloads a MEX file on "clear mex", "clear all" and "clear functions".
// The MinGW-w64 runtime linked into the module (winpthreads, libstdc++,
// libgcc) leaves thread-local-storage indices allocated on every unload, and
// after a few hundred such cycles the process has none left and aborts. A
// pinned module is loaded once: FreeLibrary leaves it in place, and the next
// LoadLibrary finds it. Elsewhere (Octave, MSVC builds, other systems) this
// does nothing.
void keepModuleLoaded() noexcept;

#endif  // LOADKVF_GATEWAY_MODULE_LIFETIME_H
