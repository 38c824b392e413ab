#include "gateway/module_lifetime.h"

#include "gateway/mex_api.h"

#if defined(_WIN32) && defined(__MINGW32__) && defined(LOADKVF_HOST_MATLAB)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Pinning a pinned module again changes nothing, so every call may ask.
void keepModuleLoaded() noexcept {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&keepModuleLoaded), &self);
}
#else
void keepModuleLoaded() noexcept {}
#endif
