// The Windows system's declarations, for every file of the modules that
// calls it: <windows.h> without the min and max macros (which break
// std::min and std::max) and without the parts no module uses.
#ifndef LOADKVF_PLATFORM_WINDOWS_SYSTEM_H
#define LOADKVF_PLATFORM_WINDOWS_SYSTEM_H

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#endif  // LOADKVF_PLATFORM_WINDOWS_SYSTEM_H
