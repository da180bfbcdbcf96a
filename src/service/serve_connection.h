#pragma once
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/serve_multipart.h"
#include "service/serve_request_reader.h"
#include "service/serve_routes.h"
#include "service/serve_state.h"
#include "service/serve_upload.h"

namespace kestrivo {

// One accepted connection, one request, on the server's I/O thread; it holds no thread while it waits.
// Its deadline starts at accept: the head and the body must arrive within --request-timeout, or the
// client gets 408. The head is read within its budget and decided on (serve_routes) before any body
// byte is read; an upload's bytes go straight into its files; the analysis runs on a worker while the
// connection watches for the client going away, which cancels it. Every answer closes the connection,
// after a short read of what the client still sends, so that it sees the answer rather than a reset.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Socket = boost::asio::ip::tcp::socket;

    // `ended` runs when the connection is gone (the server's count, a waiting caller).
    Connection(Socket socket, ServiceState& state, std::function<void()> ended);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // On shutdown: a connection that has not sent a byte yet is closed; every other one goes on.
    void close_if_idle();

private:
    using error_code = boost::system::error_code;
    using Clock = std::chrono::steady_clock;

    void arm_timer(Clock::time_point until);
    void on_head(error_code ec);
    void begin_upload();
    void read_body();
    void on_body(error_code ec);
    void analyse();
    Answer analysis_answer();
    void watch_client();
    void on_analysed(Answer answer);
    void send(Answer answer, bool drain_body = false);
    void linger(uint64_t budget, Clock::time_point until);
    void close();

    Socket socket_;
    boost::asio::steady_timer timer_;
    ServiceState& state_;
    std::function<void()> ended_;
    Clock::time_point deadline_;
    boost::beast::flat_buffer buffer_;
    RequestReader reader_;
    RouteDecision decision_;
    std::optional<UploadReceiver> receiver_;
    std::optional<MultipartReader> multipart_;
    bool framing_over_budget_ = false;
    std::shared_ptr<std::atomic<bool>> client_gone_ = std::make_shared<std::atomic<bool>>(false);
    bool timed_out_ = false;
    bool reading_head_ = true;
    bool closed_ = false;
    std::string out_;
    std::array<char, 4096> scratch_{};
    uint64_t dropped_ = 0;
};

}  // namespace kestrivo
