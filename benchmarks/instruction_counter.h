// This thread's user-mode instructions, counted with perf_event_open, for
// the benchmarks.
#ifndef LOADKVF_BENCHMARKS_INSTRUCTION_COUNTER_H
#define LOADKVF_BENCHMARKS_INSTRUCTION_COUNTER_H

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

// This thread's user-mode instructions, when the kernel lets us count them.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof attributes;
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.disabled = 1;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        descriptor_ = static_cast<int>(::syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
        if (descriptor_ < 0) {
            refusal_ = std::strerror(errno);
        }
    }
    ~InstructionCounter() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool works() const { return descriptor_ >= 0; }
    const std::string& refusal() const { return refusal_; }
    void start() {
        if (works()) {
            ::ioctl(descriptor_, PERF_EVENT_IOC_RESET, 0);
            ::ioctl(descriptor_, PERF_EVENT_IOC_ENABLE, 0);
        }
    }
    std::uint64_t stop() {
        std::uint64_t count = 0;
        if (works()) {
            ::ioctl(descriptor_, PERF_EVENT_IOC_DISABLE, 0);
            if (::read(descriptor_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
                count = 0;
            }
        }
        return count;
    }

private:
    int descriptor_ = -1;
    std::string refusal_;
};

#endif  // LOADKVF_BENCHMARKS_INSTRUCTION_COUNTER_H
