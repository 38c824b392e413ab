#include "reader/read_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

class HeapReadMemory final : public ReadMemory {
public:
    void* allocate(std::size_t bytes) override {
        if (bytes <= SIZE_MAX - kReadBlockSlack) {
            if (void* memory = std::malloc(bytes + kReadBlockSlack)) {
                return alignedReadBlock(memory);
            }
        }
        throw std::bad_alloc();
    }
    void release(void* memory) noexcept override { std::free(takenForReadBlock(memory)); }
};

}  // namespace

ReadMemory& heapReadMemory() noexcept {
    static HeapReadMemory memory;  // holds nothing: every block is the caller's
    return memory;
}
