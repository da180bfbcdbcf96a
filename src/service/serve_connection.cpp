#include "service/serve_connection.h"

#include <algorithm>
#include <cstring>

#include "platform/socket_io.h"

namespace kestrivo {

namespace {

thread_local const ConnectionStream* serving = nullptr;

// How long a closing connection keeps reading what its client still sends.
constexpr double linger_seconds = 2.0;

int milliseconds_of(double seconds) { return static_cast<int>(std::min(seconds * 1000.0, 86400000.0)); }

}  // namespace

ConnectionStream::ConnectionStream(int socket, const ConnectionLimits& limits)
    : socket_(socket),
      limits_(limits),
      deadline_(std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(limits.request_timeout))) {}

int ConnectionStream::remaining_ms() const {
    const auto left = deadline_ - std::chrono::steady_clock::now();
    return static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
}

bool ConnectionStream::is_readable() const {
    if (buffered_begin_ < buffered_end_) return true;
    const int left = remaining_ms();
    return left > 0 && wait_until_readable(socket_, left) == Readiness::ready;
}

bool ConnectionStream::is_writable() const {
    return wait_until_writable(socket_, milliseconds_of(limits_.request_timeout)) == Readiness::ready;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (buffered_begin_ == buffered_end_) {
        if (received_ >= limits_.read_budget) {
            over_budget_ = true;
            return -1;
        }
        if (!is_readable()) {
            timed_out_ = remaining_ms() == 0;
            return -1;
        }
        const size_t allowed = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), limits_.read_budget - received_));
        const long long got = receive_some(socket_, buffer_.data(), allowed);
        if (got <= 0) return static_cast<ssize_t>(got);
        received_ += static_cast<uint64_t>(got);
        buffered_begin_ = 0;
        buffered_end_ = static_cast<size_t>(got);
    }
    const size_t taken = std::min(size, buffered_end_ - buffered_begin_);
    std::memcpy(ptr, buffer_.data() + buffered_begin_, taken);
    buffered_begin_ += taken;
    return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    return static_cast<ssize_t>(send_some(socket_, ptr, size));
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    socket_address(socket_, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    socket_address(socket_, false, ip, port);
}

const ConnectionStream* current_connection() { return serving; }

void serve_connection(int socket, const ConnectionLimits& limits,
                      const std::function<void(ConnectionStream&)>& exchange) {
    {
        ConnectionStream stream(socket, limits);
        serving = &stream;
        // httplib answers what its handlers throw; what it throws itself (out of memory while reading a
        // request) ends this connection only.
        try {
            exchange(stream);
        } catch (...) {
        }
        serving = nullptr;
    }
    stop_sending(socket);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(milliseconds_of(std::min(linger_seconds, limits.request_timeout)));
    uint64_t dropped = 0;
    char sink[4096];
    while (dropped < limits.read_budget) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || wait_until_readable(socket, static_cast<int>(left.count())) != Readiness::ready) break;
        const long long got = receive_some(socket, sink, sizeof sink);
        if (got <= 0) break;
        dropped += static_cast<uint64_t>(got);
    }
    close_socket(socket);
}

}  // namespace kestrivo
