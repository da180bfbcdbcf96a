#pragma once
#include <cstddef>

namespace kestrivo {

// Asks the system to back a large buffer that is about to be filled with huge pages, so that filling
// it takes a few hundred page faults instead of hundreds of thousands. Only a hint: nothing changes
// when the system does not follow it.
void advise_large_buffer(void* data, size_t bytes);

// Bounds the heaps the C library's allocator keeps for threads. A long-running process with many
// threads otherwise gains one heap per thread that allocates, each keeping freed memory, and its
// resident memory creeps up as more of its threads take turns.
void limit_allocator_heaps(int heaps);

}  // namespace kestrivo
