#pragma once
#include <mpg123.h>

#include <cstdint>
#include <vector>

namespace kestrivo {

// A byte range of an open file that libmpg123 reads through its replaceable reader, like a file of
// its own. Reads go through a buffer: libmpg123 asks for a few hundred bytes at a time, and a system
// call for each would cost more than decoding them.
class Mp3ByteRange {
public:
    Mp3ByteRange(int fd, uint64_t begin, uint64_t size) : fd_(fd), begin_(begin), size_(size) {}
    Mp3ByteRange(const Mp3ByteRange&) = delete;
    Mp3ByteRange& operator=(const Mp3ByteRange&) = delete;

    // Points the decoder's reader here and opens the stream. The range must outlive the decoder.
    bool open_in(mpg123_handle* mh);

private:
    static mpg123_ssize_t read(void* handle, void* buffer, size_t bytes);
    static off_t seek(void* handle, off_t offset, int whence);
    bool refill();

    int fd_;
    uint64_t begin_;
    uint64_t size_;
    uint64_t position_ = 0;  // within the range
    std::vector<unsigned char> buffer_;
    uint64_t buffered_from_ = 0;  // the range's bytes [buffered_from_, buffered_from_ + buffer_.size())
};

}  // namespace kestrivo
