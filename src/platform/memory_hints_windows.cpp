#include "platform/memory_hints.h"

namespace kestrivo {

// Large pages need a privilege ordinary accounts lack; the buffer stays as it is.
void advise_large_buffer(void*, size_t) {}

}  // namespace kestrivo
