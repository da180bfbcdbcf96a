#include "audio/buffered_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

// Large enough that reads cost little, small enough to stay in the processor's second-level cache.
constexpr size_t buffer_bytes = size_t{1} << 18;

}  // namespace

bool BufferedInput::refill() {
    const uint64_t left = size_ - position_;
    buffer_.resize(left < buffer_bytes ? static_cast<size_t>(left) : buffer_bytes);
    const long long got = read_at(fd_, buffer_.data(), buffer_.size(), begin_ + position_);
    buffered_from_ = position_;
    buffer_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return got >= 0;
}

long long BufferedInput::read(void* buffer, size_t bytes) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < bytes && position_ < size_) {
        if (position_ < buffered_from_ || position_ >= buffered_from_ + buffer_.size()) {
            if (!refill()) return done > 0 ? static_cast<long long>(done) : -1;
            if (buffer_.empty()) break;  // the file ends before the range does
        }
        const size_t at = static_cast<size_t>(position_ - buffered_from_);
        const size_t n = std::min(bytes - done, buffer_.size() - at);
        std::memcpy(out + done, buffer_.data() + at, n);
        done += n;
        position_ += n;
    }
    return static_cast<long long>(done);
}

long long BufferedInput::seek(long long offset, int whence) {
    long long base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<long long>(position_);
    else if (whence == SEEK_END)
        base = static_cast<long long>(size_);
    else if (whence != SEEK_SET)
        return -1;
    const long long target = base + offset;
    if (target < 0 || target > static_cast<long long>(size_)) return -1;
    position_ = static_cast<uint64_t>(target);
    return target;
}

}  // namespace kestrivo
