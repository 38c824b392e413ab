#include "parallel/usable_cpus.h"

#include <thread>

#if defined(_WIN32)
#include "platform/windows_system.h"
#elif defined(__linux__)
#include <sched.h>
#endif

namespace parallel {

namespace {

unsigned machineCpus() {
    const unsigned machine = std::thread::hardware_concurrency();
    return machine == 0 ? 1u : machine;
}

}  // namespace

#if defined(_WIN32)
unsigned usableCpus() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0) {
        return machineCpus();
    }
    unsigned count = 0;
    for (; processMask != 0; processMask &= processMask - 1) {
        ++count;
    }
    return count;
}
#elif defined(__linux__)
unsigned usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return machineCpus();
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}
#else
unsigned usableCpus() { return machineCpus(); }
#endif

}  // namespace parallel
