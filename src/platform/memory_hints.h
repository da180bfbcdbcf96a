#pragma once
#include <cstddef>

namespace kestrivo {

// Asks the system to back a large buffer that is about to be filled with huge pages, so that filling
// it takes a few hundred page faults instead of hundreds of thousands. Only a hint: nothing changes
// when the system does not follow it.
void advise_large_buffer(void* data, size_t bytes);

// Gives the whole pages of a buffer past its first `used_bytes` back to the system; the buffer stays
// valid, and those pages read as zeros when touched again.
void release_unused_pages(void* data, size_t used_bytes, size_t capacity_bytes);

}  // namespace kestrivo
