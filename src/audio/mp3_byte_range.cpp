#include "audio/mp3_byte_range.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

constexpr size_t buffer_bytes = size_t{1} << 16;

}  // namespace

bool Mp3ByteRange::open_in(mpg123_handle* mh) {
    return mpg123_replace_reader_handle(mh, &Mp3ByteRange::read, &Mp3ByteRange::seek, nullptr) == MPG123_OK &&
           mpg123_open_handle(mh, this) == MPG123_OK;
}

bool Mp3ByteRange::refill() {
    const uint64_t left = size_ - position_;
    buffer_.resize(left < buffer_bytes ? static_cast<size_t>(left) : buffer_bytes);
    const long long got = read_at(fd_, buffer_.data(), buffer_.size(), begin_ + position_);
    buffered_from_ = position_;
    buffer_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return got >= 0;
}

mpg123_ssize_t Mp3ByteRange::read(void* handle, void* buffer, size_t bytes) {
    auto* range = static_cast<Mp3ByteRange*>(handle);
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < bytes && range->position_ < range->size_) {
        const bool inside = range->position_ >= range->buffered_from_ &&
                            range->position_ < range->buffered_from_ + range->buffer_.size();
        if (!inside) {
            if (!range->refill()) return -1;
            if (range->buffer_.empty()) break;  // the file ends before the range does
        }
        const size_t at = static_cast<size_t>(range->position_ - range->buffered_from_);
        const size_t n = std::min(bytes - done, range->buffer_.size() - at);
        std::memcpy(out + done, range->buffer_.data() + at, n);
        done += n;
        range->position_ += n;
    }
    return static_cast<mpg123_ssize_t>(done);
}

off_t Mp3ByteRange::seek(void* handle, off_t offset, int whence) {
    auto* range = static_cast<Mp3ByteRange*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(range->position_);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(range->size_);
    else if (whence != SEEK_SET)
        return -1;
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0 || target > static_cast<int64_t>(range->size_)) return -1;
    range->position_ = static_cast<uint64_t>(target);
    return static_cast<off_t>(target);
}

}  // namespace kestrivo
