#pragma once
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service/serve_state.h"

namespace kestrivo {

class Connection;

// The HTTP service: a listening socket and every connection on one I/O thread (serve_connection), the
// analyses on the worker pool. Connections are bounded: beyond `connection_limit` open at once, a new one
// is answered 503 and closed, and counted; so is one the system has no descriptor for. Health checks are
// answered on the I/O thread whatever the workers are doing.
class DetectionServer {
public:
    DetectionServer(ServiceState& state, int connection_limit);
    // Stops as stop() does.
    ~DetectionServer();
    DetectionServer(const DetectionServer&) = delete;
    DetectionServer& operator=(const DetectionServer&) = delete;

    // Binds the listening socket (port 0: any free one) and starts serving; false with the reason. `port`
    // gets the port.
    bool listen(const std::string& address, int& port, std::string& error);

    // Serves one request on a connected socket and closes it, as for an accepted connection; returns once
    // the connection is gone.
    void serve_socket(int socket);

    // No new connections; those that have sent nothing are closed, every other one is served to its end
    // (each upload received, or still arriving within its deadline, is analysed and answered). Returns
    // once the last is gone.
    void stop();

    int connection_limit() const { return connection_limit_; }

private:
    using Socket = boost::asio::ip::tcp::socket;

    void start_io();
    void accept_next();
    void launch(Socket socket, std::function<void()> also_when_ended = {});
    void refuse(Socket& socket);

    ServiceState& state_;
    const int connection_limit_;
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_timer_;
    std::thread io_thread_;
    std::mutex mutex_;
    uint64_t next_id_ = 0;
    std::map<uint64_t, std::weak_ptr<Connection>> connections_;
    bool refusing_ = false;  // a refusal has been reported since the last connection taken
    bool stopped_ = false;
};

}  // namespace kestrivo
