#include "platform/memory_hints.h"

namespace kestrivo {

// Large pages need a privilege ordinary accounts lack; the buffer stays as it is.
void advise_large_buffer(void*, size_t) {}

// The process heap is one heap for every thread: there are no per-thread heaps to bound.
void limit_allocator_heaps(int) {}

}  // namespace kestrivo
