#pragma once
#include <cstddef>

namespace kestrivo {

// Asks the system to back a large buffer that is about to be filled with huge pages, so that filling
// it takes a few hundred page faults instead of hundreds of thousands. Only a hint: nothing changes
// when the system does not follow it.
void advise_large_buffer(void* data, size_t bytes);

}  // namespace kestrivo
