// Where the reader's buffers come from. A host that leaves a call without
// running the module's cleanups (as MATLAB does when it raises an error)
// frees memory of its own, so the module takes the buffers it keeps across
// host operations from the host; tests and tools take them from the heap.
#ifndef LOADKVF_READER_READ_MEMORY_H
#define LOADKVF_READER_READ_MEMORY_H

#include <cstddef>

class ReadMemory {
public:
    // `bytes` bytes, or it throws; what it throws passes through the reader.
    virtual void* allocate(std::size_t bytes) = 0;
    virtual void release(void* memory) noexcept = 0;

protected:
    ~ReadMemory() = default;
};

// The C heap: std::bad_alloc when it is full.
ReadMemory& heapReadMemory() noexcept;

#endif  // LOADKVF_READER_READ_MEMORY_H
