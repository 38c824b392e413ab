// How many CPUs this process may run on.
#ifndef LOADKVF_PARALLEL_USABLE_CPUS_H
#define LOADKVF_PARALLEL_USABLE_CPUS_H

namespace parallel {

// The CPUs of the process's affinity mask (sched_getaffinity on Linux, the
// process affinity mask on Windows), else the machine's; at least 1.
unsigned usableCpus();

}  // namespace parallel

#endif  // LOADKVF_PARALLEL_USABLE_CPUS_H
