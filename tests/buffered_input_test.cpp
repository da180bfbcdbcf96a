#include "audio/buffered_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "support/run_program.h"

using namespace kestrivo;

namespace {

// Random reads and seeks over a range of a file, larger than the buffer and not aligned to it, against
// the same bytes held in memory: every read returns exactly the range's bytes from the position on,
// the range's ends hold, and a seek outside the range fails without moving.
TEST(BufferedInput, ReadsAndSeeksGiveTheRangesBytes) {
    test_support::TempDir dir;
    const std::string path = dir.file("bytes");
    std::mt19937 gen(11);
    std::vector<unsigned char> file(700000);
    for (unsigned char& b : file) b = static_cast<unsigned char>(gen());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    struct Range {
        uint64_t begin, size;
    };
    // The last range claims more than the file holds: reads stop at the file's end.
    for (const Range r : {Range{0, 700000}, Range{1001, 550000}, Range{699990, 10}, Range{650000, 100000}}) {
        SCOPED_TRACE(std::to_string(r.begin) + "+" + std::to_string(r.size));
        BufferedInput input(fd, r.begin, r.size);
        const uint64_t real_end = std::min<uint64_t>(r.begin + r.size, file.size());
        uint64_t position = 0;
        std::uniform_int_distribution<int> action(0, 3);
        std::uniform_int_distribution<size_t> length(0, 300000);
        for (int step = 0; step < 400; ++step) {
            if (action(gen) == 0) {
                const long long target = static_cast<long long>(length(gen) * 3) - 100000;
                const int whence = step % 3 == 0 ? SEEK_SET : step % 3 == 1 ? SEEK_CUR : SEEK_END;
                const long long base = whence == SEEK_SET   ? 0
                                       : whence == SEEK_CUR ? static_cast<long long>(position)
                                                            : static_cast<long long>(r.size);
                const long long expected = base + target;
                const long long got = input.seek(target, whence);
                if (expected < 0 || expected > static_cast<long long>(r.size)) {
                    ASSERT_EQ(got, -1);
                } else {
                    ASSERT_EQ(got, expected);
                    position = static_cast<uint64_t>(expected);
                }
                ASSERT_EQ(input.position(), position);
                continue;
            }
            std::vector<unsigned char> buffer(length(gen));
            const long long got = input.read(buffer.data(), buffer.size());
            const uint64_t at = r.begin + position;
            const uint64_t left = at < real_end ? real_end - at : 0;
            ASSERT_EQ(got, static_cast<long long>(std::min<uint64_t>(buffer.size(), left)));
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, file.begin() + static_cast<long>(at)));
            position += static_cast<uint64_t>(got);
        }
    }
    ::close(fd);
}

}  // namespace
