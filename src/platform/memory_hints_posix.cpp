#include "platform/memory_hints.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace kestrivo {

void advise_large_buffer(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge_page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void limit_allocator_heaps(int heaps) {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, heaps);
#else
    (void)heaps;
#endif
}

}  // namespace kestrivo
