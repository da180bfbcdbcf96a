#include "service/serve_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <nlohmann/json.hpp>

#include "report/json_text.h"
#include "service/serve_analysis.h"

namespace kestrivo {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Room for a multipart body's framing (boundaries and part heads) beside the files it carries.
constexpr uint64_t framing_allowance = 1u << 20;

// How long a closing connection keeps reading what its client still sends after a refusal.
constexpr auto linger_time = std::chrono::seconds(2);

// The read buffer holds a whole head at most, then a read's worth of body.
constexpr size_t buffer_limit = max_head_bytes + (16u << 10);

// What a client may still send, read and dropped, while a connection waits for its analysis.
constexpr uint64_t watch_budget = 64u << 10;

std::chrono::steady_clock::duration seconds_of(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::min(seconds, 86400.0)));
}

bool is_end_of_input(const boost::system::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
           ec == asio::error::connection_reset;
}

}  // namespace

Connection::Connection(Socket socket, ServiceState& state, std::function<void()> ended)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      state_(state),
      ended_(std::move(ended)),
      buffer_(buffer_limit) {
    state_.metrics.connection_opened();
}

Connection::~Connection() {
    error_code ignored;
    socket_.close(ignored);
    state_.metrics.connection_closed();
    if (ended_) ended_();
}

void Connection::arm_timer(Clock::time_point until) {
    timer_.expires_at(until);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
        if (ec) return;  // re-armed or cancelled
        self->timed_out_ = true;
        error_code ignored;
        self->socket_.cancel(ignored);
    });
}

void Connection::start() {
    deadline_ = Clock::now() + seconds_of(state_.options.request_timeout);
    arm_timer(deadline_);
    http::async_read_header(socket_, buffer_, reader_,
                            [self = shared_from_this()](error_code ec, size_t) { self->on_head(ec); });
}

void Connection::close_if_idle() {
    if (reading_head_ && !reader_.got_some() && buffer_.size() == 0) close();
}

void Connection::on_head(error_code ec) {
    reading_head_ = false;
    if (closed_) return;
    if (timed_out_) {
        if (!reader_.got_some() && buffer_.size() == 0) return close();  // an idle connection: no request
        return send(error_answer(408, "the request's head was not received within the request timeout"));
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return send(error_answer(431, reader_.too_many_fields()
                                          ? "more than " + std::to_string(max_header_fields) + " header fields"
                                          : "the request line and headers are longer than " +
                                                std::to_string(max_head_bytes) + " bytes"));
    if (is_end_of_input(ec)) {
        if (!reader_.got_some() && buffer_.size() == 0) return close();
        return send(error_answer(400, "the request ended before its head did"));
    }
    if (ec) return send(error_answer(400, "malformed request (" + ec.message() + ")"));
    decision_ = route_request(state_, reader_.head());
    if (decision_.answer) return send(std::move(*decision_.answer), decision_.drain_body);
    begin_upload();
}

void Connection::begin_upload() {
    receiver_.emplace(state_.options.max_upload_bytes, state_.options.spool_directory);
    bool accepted = true;
    if (decision_.boundary) {
        multipart_.emplace(*decision_.boundary, *receiver_);
        const uint64_t budget = state_.options.max_upload_bytes + framing_allowance;
        accepted = reader_.set_body_sink([this, budget](std::string_view bytes) {
            if (reader_.body_bytes() > budget) {
                framing_over_budget_ = true;
                return false;
            }
            return multipart_->feed(bytes);
        });
    } else {
        if (!receiver_->begin_file(std::nullopt)) return send(error_answer(500, "cannot hold the upload: " + receiver_->error()));
        accepted = reader_.set_body_sink([this](std::string_view bytes) { return receiver_->append(bytes.data(), bytes.size()); });
    }
    if (!accepted) return on_body(boost::beast::http::error::body_limit);
    if (!decision_.send_continue) return read_body();
    // Only now, with the method, the path, the token, the length and a place settled, is the client
    // invited to send its body.
    out_ = continue_bytes;
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](error_code ec, size_t) {
        if (ec || self->timed_out_) return self->close();
        self->read_body();
    });
}

void Connection::read_body() {
    http::async_read(socket_, buffer_, reader_, [self = shared_from_this()](error_code ec, size_t) { self->on_body(ec); });
}

void Connection::on_body(error_code ec) {
    if (closed_) return;
    const uint64_t limit = state_.options.max_upload_bytes;
    if (timed_out_) return send(error_answer(408, "the request was not received within the request timeout"));
    // A refusal while the body arrives still reads the body announced (within the upload limit and the
    // deadline), so that a client that sends it all before reading sees the answer.
    const bool drain = true;
    if (ec == http::error::body_limit) {
        switch (receiver_->trouble()) {
            case UploadTrouble::over_limit:
                return send(error_answer(413, "the body is larger than " + std::to_string(limit) + " bytes"), drain);
            case UploadTrouble::too_many_files:
                return send(error_answer(413, "more than " + std::to_string(max_files_per_request) +
                                                  " files in one request"), drain);
            case UploadTrouble::storage: return send(error_answer(500, "cannot hold the upload: " + receiver_->error()), drain);
            case UploadTrouble::none: break;
        }
        if (framing_over_budget_) return send(error_answer(413, "the request is larger than its limit"), drain);
        return send(error_answer(400, "malformed multipart/form-data body"), drain);
    }
    if (is_end_of_input(ec)) return send(error_answer(400, "the body ended before its announced end"), drain);
    if (ec) return send(error_answer(400, "malformed body (" + ec.message() + ")"), drain);
    if (multipart_ && !multipart_->complete()) return send(error_answer(400, "malformed multipart/form-data body"), drain);
    if (receiver_->files().empty() || receiver_->total_bytes() == 0) return send(error_answer(415, "no audio in the request"), drain);
    analyse();
}

Answer Connection::analysis_answer() {
    try {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (Upload& upload : receiver_->files())
            rows.push_back(analyse_upload(state_.engine, state_.facts, decision_.ask, upload, state_.metrics, *client_gone_));
        const nlohmann::ordered_json& body = multipart_ ? rows : rows.front();
        return text_answer(json_text(body) + "\n", "application/json");
    } catch (const std::exception& failure) {
        return error_answer(500, std::string("the analysis failed: ") + failure.what());
    }
}

void Connection::analyse() {
    // The analysis has no deadline of its own; the timer waits for the answer's write.
    timer_.cancel();
    auto answer = std::make_shared<Answer>();
    auto self = shared_from_this();
    state_.pool.submit([self, answer] { *answer = self->analysis_answer(); },
                       [self, answer] {
                           asio::post(self->socket_.get_executor(),
                                      [self, answer] { self->on_analysed(std::move(*answer)); });
                       });
    watch_client();
}

void Connection::watch_client() {
    socket_.async_wait(Socket::wait_read, [self = shared_from_this()](error_code ec) {
        if (ec || self->closed_) return;  // the analysis ended first
        char byte;
        error_code peek_error;
        const size_t peeked = self->socket_.receive(asio::buffer(&byte, 1), Socket::message_peek, peek_error);
        if (peek_error || peeked == 0) {
            // The client has closed (or half-closed) its side: its analysis stops at the next window.
            self->client_gone_->store(true);
            return;
        }
        // Bytes after the request are read and dropped, up to a budget.
        const size_t got = self->socket_.read_some(asio::buffer(self->scratch_), peek_error);
        self->dropped_ += got;
        if (!peek_error && self->dropped_ < watch_budget) self->watch_client();
    });
}

void Connection::on_analysed(Answer answer) {
    error_code ignored;
    socket_.cancel(ignored);  // the watch for the client going away
    send(std::move(answer));
}

void Connection::send(Answer answer, bool drain_body) {
    if (closed_) return;
    decision_.place = WorkerPool::Place();
    state_.metrics.count_answer(answer.status);
    out_ = answer_bytes(answer);
    timed_out_ = false;
    arm_timer(Clock::now() + seconds_of(state_.options.request_timeout));
    // What a refused client still sends: its announced body when it was refused for a full queue (it
    // may send it all before it reads), otherwise a short while's worth.
    const RequestHead& head = reader_.head();
    const uint64_t body_budget = head.content_length ? *head.content_length : state_.options.max_upload_bytes + framing_allowance;
    const uint64_t budget = drain_body ? std::min(body_budget, state_.options.max_upload_bytes + framing_allowance)
                                       : max_head_bytes + framing_allowance;
    const Clock::time_point until = drain_body ? std::max(deadline_, Clock::now() + linger_time) : Clock::now() + linger_time;
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), budget, until](error_code ec, size_t) {
        if (ec || self->timed_out_) return self->close();
        error_code ignored;
        self->socket_.shutdown(Socket::shutdown_send, ignored);
        self->dropped_ = 0;
        self->linger(budget, until);
    });
}

void Connection::linger(uint64_t budget, Clock::time_point until) {
    if (dropped_ >= budget) return close();
    arm_timer(until);
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this(), budget, until](error_code ec, size_t got) {
        if (ec || self->timed_out_) return self->close();
        self->dropped_ += got;
        self->linger(budget, until);
    });
}

void Connection::close() {
    if (closed_) return;
    closed_ = true;
    timer_.cancel();
    error_code ignored;
    socket_.close(ignored);
}

}  // namespace kestrivo
