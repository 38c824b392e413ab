// Where the reader's buffers come from. A host that leaves a call without
// running the module's cleanups (as MATLAB does when it raises an error)
// frees memory of its own, so the module takes the buffers it keeps across
// host operations from the host; tests and tools take them from the heap.
#ifndef LOADKVF_READER_READ_MEMORY_H
#define LOADKVF_READER_READ_MEMORY_H

#include <cstddef>
#include <cstdint>

class ReadMemory {
public:
    // `bytes` bytes, or it throws; what it throws passes through the reader.
    virtual void* allocate(std::size_t bytes) = 0;
    virtual void release(void* memory) noexcept = 0;

protected:
    ~ReadMemory() = default;
};

// Read blocks start on a 64-byte boundary: read() copies from the page cache
// several times slower into memory 1 to 31 bytes past the file offset's
// place in its page, and a heap's large block starts 16 bytes past a page,
// just where the first read of a file lands. A block is taken with
// kReadBlockSlack bytes more than asked, the start of what was taken kept
// in the word before the aligned block.
constexpr std::size_t kReadBlockAlignment = 64;
constexpr std::size_t kReadBlockSlack = kReadBlockAlignment + sizeof(void*);

inline void* alignedReadBlock(void* taken) noexcept {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(taken) + sizeof(void*);
    void** const block = reinterpret_cast<void**>((start + kReadBlockAlignment - 1) & ~(kReadBlockAlignment - 1));
    block[-1] = taken;
    return block;
}

// What was taken for a block alignedReadBlock gave; nullptr for nullptr.
inline void* takenForReadBlock(void* block) noexcept {
    return block == nullptr ? nullptr : static_cast<void**>(block)[-1];
}

// The C heap: std::bad_alloc when it is full.
ReadMemory& heapReadMemory() noexcept;

#endif  // LOADKVF_READER_READ_MEMORY_H
