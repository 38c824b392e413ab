/*
 * Backs the ReadMemory interface with malloc and free, through one shared object.
 */
#include "reader/files/read_memory.h"

#include <cstdlib>
#include <new>

namespace {

class HeapReadMemory final : public ReadMemory {
public:
    void* allocate(std::size_t bytes) override {
        // malloc(0) may return null, which would pass for a full heap, so zero asks for one byte.
        if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) {
            return memory;
        }
        throw std::bad_alloc();
    }
    void release(void* memory) noexcept override { std::free(memory); }
};

}  // namespace

ReadMemory& heapReadMemory() noexcept {
    static HeapReadMemory memory;  // holds nothing: every block is the caller's
    return memory;
}
