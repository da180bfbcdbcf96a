#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrivo {

// A byte range of an open file, read like a file of its own through a buffer. Decoding libraries ask
// for a few hundred bytes to a few kilobytes at a time; a system call for each costs more than
// decoding many of them.
class BufferedInput {
public:
    BufferedInput(int fd, uint64_t begin, uint64_t size) : fd_(fd), begin_(begin), size_(size) {}
    BufferedInput(const BufferedInput&) = delete;
    BufferedInput& operator=(const BufferedInput&) = delete;

    // Up to `bytes` from the current position: the count, 0 at the end, -1 when the system fails.
    long long read(void* buffer, size_t bytes);
    // Moves to `offset` from the start, the current position or the end (SEEK_SET, SEEK_CUR,
    // SEEK_END); the new position, or -1 (and no move) outside the range.
    long long seek(long long offset, int whence);
    uint64_t position() const { return position_; }
    uint64_t size() const { return size_; }

private:
    bool refill();

    int fd_;
    uint64_t begin_;
    uint64_t size_;
    uint64_t position_ = 0;
    std::vector<unsigned char> buffer_;
    uint64_t buffered_from_ = 0;  // the range's bytes [buffered_from_, buffered_from_ + buffer_.size())
};

}  // namespace kestrivo
