#pragma once
#include <httplib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrivo {

// What one connection may take: the time to receive its request and the bytes it may send.
struct ConnectionLimits {
    double request_timeout = 30.0;  // seconds from the connection's start to its request's last byte;
                                    // also each write of the answer
    uint64_t read_budget = 0;       // bytes of request line, headers, framing and body together
};

// A connection's socket as httplib reads and writes it. Reads stop at the request's deadline and at its
// byte budget (httplib itself bounds neither a header line nor the count of headers), so a client can
// hold a thread no longer than the timeout and no more memory than the budget; writes wait at most the
// timeout each, however long the analysis took before them.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int socket, const ConnectionLimits& limits);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

    // Why reading stopped early, if it did: the deadline passed, or the budget ran out.
    bool timed_out() const { return timed_out_; }
    bool over_budget() const { return over_budget_; }

private:
    int remaining_ms() const;

    int socket_;
    ConnectionLimits limits_;
    std::chrono::steady_clock::time_point deadline_;
    uint64_t received_ = 0;
    bool timed_out_ = false;
    bool over_budget_ = false;
    // Received bytes not yet handed on: httplib reads request lines one byte at a time.
    std::array<char, 4096> buffer_{};
    size_t buffered_begin_ = 0;
    size_t buffered_end_ = 0;
};

// The connection whose request the calling thread is serving (handlers run on the thread that reads
// their request), or null outside one.
const ConnectionStream* current_connection();

// Serves one request on an accepted socket through `exchange` (httplib's request processing), then
// closes the connection: sending ends first, and what the client still sends (an upload refused before
// it was read) is read and dropped for a short while, so the client sees the answer rather than a reset.
void serve_connection(int socket, const ConnectionLimits& limits,
                      const std::function<void(ConnectionStream&)>& exchange);

}  // namespace kestrivo
