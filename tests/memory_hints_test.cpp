#include "platform/memory_hints.h"

using namespace kestrivo;

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {

TEST(MemoryHints, ReleasedPagesReadAsZerosAndTheUsedPartIsKept) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> buffer(64 * page, 0xab);
    const size_t used = 5 * page + 3;  // the page holding the last used byte must stay
    release_unused_pages(buffer.data(), used, buffer.size());
    for (size_t i = 0; i < used; ++i) ASSERT_EQ(buffer[i], 0xab) << "byte " << i;
    // Everything from the first whole page past the used part up to the last whole page is given back.
    const size_t start = reinterpret_cast<uintptr_t>(buffer.data()) % page;
    const size_t first_free = ((start + used + page - 1) / page) * page - start;
    const size_t end_free = ((start + buffer.size()) / page) * page - start;
    ASSERT_LT(first_free, end_free);
    for (size_t i = first_free; i < end_free; ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
    // Still the buffer's own memory: writable and readable again.
    buffer[end_free - 1] = 7;
    EXPECT_EQ(buffer[end_free - 1], 7);
    release_unused_pages(buffer.data(), buffer.size(), buffer.size());  // nothing to give back
    EXPECT_EQ(buffer[end_free - 1], 7);
}

}  // namespace
