#include "platform/memory_hints.h"

#include <sys/mman.h>

#include <unistd.h>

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

void release_unused_pages(void* data, size_t used_bytes, size_t capacity_bytes) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + used_bytes + page - 1) & ~(page - 1);
    const uintptr_t end = (start + capacity_bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace kestrivo
