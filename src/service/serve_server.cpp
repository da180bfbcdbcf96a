#include "service/serve_server.h"

#include <cmath>
#include <cstdlib>

#include "platform/socket_io.h"
#include "report/json_text.h"
#include "service/serve_analysis.h"
#include "service/serve_connection.h"
#include "service/serve_token.h"
#include "service/serve_upload.h"

namespace kestrivo {

namespace {

using json = nlohmann::ordered_json;

// Room for the request line, the headers and a chunked body's framing beside the upload itself.
constexpr uint64_t header_allowance = 1u << 20;

// Connection threads beyond the requests that may hold a place: they answer 429, 401, the health checks
// and the metrics while every place is taken.
constexpr int spare_connection_threads = 4;

void answer_error(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content(json_text(json{{"error", message}}) + "\n",
                         "application/json");
}

// The reason phrase for the refusals httplib makes itself.
const char* refusal_text(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 500: return "Internal Server Error";
        default: return "Request refused";
    }
}

// The query of POST /v1/analyze: `threshold` in [0, 1] and `details` (true, false, 1, 0 or empty for
// true); anything else is a malformed request.
bool read_ask(const httplib::Request& request, float default_threshold, AnalysisAsk& ask, std::string& problem) {
    ask.threshold = default_threshold;
    for (const auto& [name, value] : request.params) {
        if (request.get_param_value_count(name) > 1) {
            problem = "query parameter '" + name + "' given more than once";
            return false;
        }
        if (name == "threshold") {
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(number >= 0.0 && number <= 1.0)) {
                problem = "threshold must be a number in [0, 1]";
                return false;
            }
            ask.threshold = static_cast<float>(number);
        } else if (name == "details") {
            if (value.empty() || value == "true" || value == "1")
                ask.details = true;
            else if (value == "false" || value == "0")
                ask.details = false;
            else {
                problem = "details must be true or false";
                return false;
            }
        } else {
            problem = "unknown query parameter '" + name + "' (threshold and details are known)";
            return false;
        }
    }
    return true;
}

// A body that is audio as it is: no type, a generic binary one, or an audio type.
bool raw_audio_type(const std::string& content_type) {
    const std::string type = content_type.substr(0, content_type.find(';'));
    return type.empty() || type == "application/octet-stream" || type.rfind("audio/", 0) == 0;
}

}  // namespace

DetectionServer::DetectionServer(ServiceState& state) : state_(state) {
    const int threads = state.options.workers + state.options.queue + spare_connection_threads;
    new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    set_socket_options([](socket_t socket) { allow_address_reuse(socket); });

    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (state_.token.empty() || bearer_matches(request.get_header_value("Authorization"), state_.token))
            return HandlerResponse::Unhandled;
        response.set_header("WWW-Authenticate", "Bearer");
        answer_error(response, 401, "a valid 'Authorization: Bearer <token>' header is required");
        return HandlerResponse::Handled;
    });
    set_logger([this](const httplib::Request&, const httplib::Response& response) {
        state_.metrics.count_answer(response.status);
    });
    // httplib's own refusals (404, a request it cannot parse) get a JSON body like ours.
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return HandlerResponse::Unhandled;
        answer_error(response, response.status, refusal_text(response.status));
        return HandlerResponse::Handled;
    }));

    Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok\n", "text/plain");
    });
    Get("/readyz", [this](const httplib::Request&, httplib::Response& response) {
        if (state_.stopping)
            answer_error(response, 503, "shutting down");
        else if (!state_.ready)
            answer_error(response, 503, "models are loading");
        else
            response.set_content("ready\n", "text/plain");
    });
    Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(state_.metrics.prometheus_text(state_.pool.waiting(), state_.pool.running()),
                             "text/plain; version=0.0.4; charset=utf-8");
    });
    Get("/v1/info", [this](const httplib::Request&, httplib::Response& response) {
        if (!state_.ready) return answer_error(response, 503, "models are loading");
        response.set_content(json_text(service_info_json(state_.options, state_.facts, state_.gate), 2) + "\n",
                             "application/json");
    });
    Get("/v1/analyze", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Allow", "POST");
        answer_error(response, 405, "POST the audio to /v1/analyze");
    });
    Post("/v1/analyze", [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) { analyze(request, response, reader); });
}

bool DetectionServer::bind(const std::string& address, int& port, std::string& error) {
    const int bound = port == 0 ? bind_to_any_port(address) : (bind_to_port(address, port) ? port : -1);
    if (bound < 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + " (address in use or not valid here)";
        return false;
    }
    port = bound;
    widen_listen_backlog(svr_sock_);
    return true;
}

void DetectionServer::serve_socket(int socket) {
    const ConnectionLimits limits{state_.options.request_timeout, state_.options.max_upload_bytes + header_allowance};
    serve_connection(socket, limits, [this](ConnectionStream& stream) {
        bool closed = false;
        process_request(stream, true, closed, nullptr);
    });
}

bool DetectionServer::process_and_close_socket(socket_t sock) {
    serve_socket(sock);
    return true;
}

void DetectionServer::analyze(const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
    if (!state_.ready || state_.stopping) {
        response.set_header("Retry-After", "1");
        return answer_error(response, 503, state_.ready ? "shutting down" : "models are loading");
    }
    AnalysisAsk ask;
    std::string problem;
    if (!read_ask(request, static_cast<float>(state_.facts.threshold), ask, problem))
        return answer_error(response, 400, problem);
    const bool multipart = request.is_multipart_form_data();
    if (!multipart && !raw_audio_type(request.get_header_value("Content-Type")))
        return answer_error(response, 415, "send the audio as the body (audio/* or application/octet-stream) or "
                                           "as multipart/form-data files");
    const uint64_t limit = state_.options.max_upload_bytes;
    if (request.has_header("Content-Length") && request.get_header_value<uint64_t>("Content-Length") > limit)
        return answer_error(response, 413, "the body is larger than " + std::to_string(limit) + " bytes");

    // The place is taken before the body is read, so a refused client need not send its upload, and at
    // most workers + queue uploads are held at once.
    WorkerPool::Place place = state_.pool.admit();
    if (!place) {
        response.set_header("Retry-After", "1");
        return answer_error(response, 429, "all workers are busy and the queue is full");
    }

    UploadReceiver receiver(limit, state_.options.spool_directory);
    const auto append = [&](const char* bytes, size_t size) { return receiver.append(bytes, size); };
    const bool received =
        multipart ? reader(
                        [&](const httplib::MultipartFormData& part) {
                            return receiver.begin_file(part.filename.empty() ? std::optional<std::string>()
                                                                             : std::optional<std::string>(part.filename));
                        },
                        append)
                  : receiver.begin_file(std::nullopt) && reader(append);
    if (!received) {
        const ConnectionStream* connection = current_connection();
        switch (receiver.trouble()) {
            case UploadTrouble::over_limit:
                return answer_error(response, 413, "the body is larger than " + std::to_string(limit) + " bytes");
            case UploadTrouble::too_many_files:
                return answer_error(response, 413,
                                    "more than " + std::to_string(max_files_per_request) + " files in one request");
            case UploadTrouble::storage:
                return answer_error(response, 500, "cannot hold the upload: " + receiver.error());
            case UploadTrouble::none: break;
        }
        if (connection != nullptr && connection->timed_out())
            return answer_error(response, 408, "the request was not received within the request timeout");
        if (connection != nullptr && connection->over_budget())
            return answer_error(response, 413, "the request is larger than its limit");
        return answer_error(response, 400, multipart ? "malformed multipart/form-data body" : "malformed body");
    }
    std::vector<Upload>& files = receiver.files();
    if (files.empty() || receiver.total_bytes() == 0)
        return answer_error(response, 415, "no audio in the request");

    json answer = json::array();
    state_.pool.run([&] {
        for (Upload& upload : files)
            answer.push_back(analyse_upload(state_.engine, state_.facts, ask, upload,
                                            state_.metrics));
    });
    const json& body = multipart ? answer : answer.front();
    response.set_content(json_text(body) + "\n", "application/json");
}

}  // namespace kestrivo
