#include "gateway/module_lifetime.h"

#include "gateway/mex_api.h"

#if defined(LOADKVF_KEEP_LOADED_BY_PINNING)
#include "platform/windows_system.h"

// Pinning a pinned module again changes nothing, so every call may ask.
void keepModuleLoaded() noexcept {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&keepModuleLoaded), &self);
}
#elif defined(LOADKVF_KEEP_LOADED_BY_NODELETE)
#include <dlfcn.h>

// The module's own file, found through one of its functions, opened once more
// where it is loaded already (RTLD_NOLOAD) with RTLD_NODELETE: from then on no
// dlclose unloads it. That handle is given back at once, so the reference
// count stays where the host left it, and asking again changes nothing.
void keepModuleLoaded() noexcept {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&keepModuleLoaded), &self) == 0 || self.dli_fname == nullptr) {
        return;
    }
    void* handle = dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
}
#else
void keepModuleLoaded() noexcept {}
#endif
