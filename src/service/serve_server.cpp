#include "service/serve_server.h"

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <future>

#include "service/serve_answer.h"
#include "service/serve_connection.h"

namespace kestrivo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Connections the system may hold waiting to be accepted; beyond them it refuses them itself.
constexpr int listen_backlog = 256;

}  // namespace

DetectionServer::DetectionServer(ServiceState& state, int connection_limit)
    : state_(state), connection_limit_(connection_limit), acceptor_(io_), retry_timer_(io_) {}

DetectionServer::~DetectionServer() { stop(); }

void DetectionServer::start_io() {
    if (io_thread_.joinable()) return;
    work_.emplace(io_.get_executor());
    io_thread_ = std::thread([this] { io_.run(); });
}

bool DetectionServer::listen(const std::string& address, int& port, std::string& error) {
    boost::system::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    if (!ec) acceptor_.open(endpoint.protocol(), ec);
    // The address may be bound again at once after a restart, but never shared with another process
    // listening on it (no SO_REUSEPORT).
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(listen_backlog, ec);
    if (ec) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + " (" + ec.message() + ")";
        acceptor_.close(ec);
        return false;
    }
    port = acceptor_.local_endpoint(ec).port();
    accept_next();
    start_io();
    return true;
}

void DetectionServer::accept_next() {
    acceptor_.async_accept([this](boost::system::error_code ec, Socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
            // The connection stays queued; it is taken once a descriptor is free again.
            state_.metrics.count_refused_connection();
            if (!refusing_)
                std::fprintf(stderr, "[serve] cannot accept a connection (%s); trying again\n", ec.message().c_str());
            refusing_ = true;
            retry_timer_.expires_after(std::chrono::milliseconds(100));
            retry_timer_.async_wait([this](boost::system::error_code waited) {
                if (!waited) accept_next();
            });
            return;
        }
        if (!ec) {
            if (state_.metrics.open_connections() >= connection_limit_) {
                refuse(socket);
            } else {
                refusing_ = false;
                launch(std::move(socket));
            }
        }
        accept_next();
    });
}

void DetectionServer::refuse(Socket& socket) {
    state_.metrics.count_refused_connection();
    if (!refusing_)
        std::fprintf(stderr, "[serve] %d connections open, the limit: refusing new ones with 503\n", connection_limit_);
    refusing_ = true;
    // One write that cannot wait: the answer fits a fresh socket's buffer.
    Answer answer = error_answer(503, "too many connections");
    answer.headers.emplace_back("Retry-After", "1");
    const std::string bytes = answer_bytes(answer);
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(bytes), ignored);
    socket.shutdown(Socket::shutdown_both, ignored);
    socket.close(ignored);
}

void DetectionServer::launch(Socket socket, std::function<void()> also_when_ended) {
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = next_id_++;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), state_, [this, id, also = std::move(also_when_ended)] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.erase(id);
        }
        if (also) also();
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_[id] = connection;
    }
    connection->start();
}

void DetectionServer::serve_socket(int socket) {
    start_io();
    std::promise<void> ended;
    asio::post(io_, [this, socket, &ended] {
        Socket adopted(io_);
        boost::system::error_code ec;
        adopted.assign(tcp::v4(), socket, ec);
        if (ec) {
            ended.set_value();
            return;
        }
        launch(std::move(adopted), [&ended] { ended.set_value(); });
    });
    ended.get_future().wait();
}

void DetectionServer::stop() {
    if (stopped_ || !io_thread_.joinable()) return;
    stopped_ = true;
    asio::post(io_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        retry_timer_.cancel();
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [id, weak] : connections_)
                if (auto connection = weak.lock()) open.push_back(connection);
        }
        for (const auto& connection : open) connection->close_if_idle();
    });
    // Each remaining connection ends by itself: its deadline bounds its reading, the pool its analysis.
    while (state_.metrics.open_connections() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    work_.reset();
    io_.stop();
    io_thread_.join();
}

}  // namespace kestrivo
