#include "service/serve_routes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "report/hex_digit.h"
#include "report/json_text.h"
#include "service/serve_multipart.h"
#include "service/serve_token.h"

namespace kestrivo {

namespace {

std::string lower_trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    std::string out = text.substr(begin, end - begin);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A query component with '+' as a space and %XX as its byte; false on a broken escape.
bool percent_decode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size()) return false;
            const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

Answer with_header(Answer answer, const char* name, const char* value) {
    answer.headers.emplace_back(name, value);
    return answer;
}

Answer method_not_allowed(const char* allowed, const std::string& message) {
    return with_header(error_answer(405, message), "Allow", allowed);
}

bool token_passes(const ServiceState& state, const RequestHead& head) {
    if (state.token.empty()) return true;
    return head.authorization && !head.repeated_authorization && bearer_matches(*head.authorization, state.token);
}

RouteDecision answered(Answer answer, bool drain = false) {
    RouteDecision decision;
    decision.answer = std::move(answer);
    decision.drain_body = drain;
    return decision;
}

RouteDecision route_upload(ServiceState& state, const RequestHead& head) {
    if (!state.ready || state.stopping)
        return answered(with_header(error_answer(503, state.ready ? "shutting down" : "models are loading"),
                                    "Retry-After", "1"));
    RouteDecision decision;
    std::string problem;
    if (!read_ask(head.query(), static_cast<float>(state.facts.threshold), decision.ask, problem))
        return answered(error_answer(400, problem));
    if (const std::string encoding = lower_trimmed(head.content_encoding); !encoding.empty() && encoding != "identity")
        return answered(error_answer(415, "Content-Encoding '" + head.content_encoding +
                                              "' is not accepted: send the audio as it is"));
    if (!head.transfer_encoding.empty() && lower_trimmed(head.transfer_encoding) != "chunked")
        return answered(error_answer(400, "Transfer-Encoding '" + head.transfer_encoding +
                                              "' is not accepted (chunked is)"));
    if (!head.has_body()) return answered(error_answer(415, "no audio in the request"));
    const uint64_t limit = state.options.max_upload_bytes;
    if (head.content_length && *head.content_length > limit)
        return answered(error_answer(413, "the body is larger than " + std::to_string(limit) + " bytes"));
    decision.boundary = multipart_boundary(head.content_type);
    if (decision.boundary && decision.boundary->empty())
        return answered(error_answer(400, "multipart/form-data without a boundary"));
    if (!head.expect.empty()) {
        if (lower_trimmed(head.expect) != "100-continue")
            return answered(error_answer(417, "only 'Expect: 100-continue' is understood"));
        decision.send_continue = true;
    }
    // The place is taken before the body is read, so a refused client need not send its upload, and at
    // most workers + queue uploads are held at once.
    decision.place = state.pool.admit();
    if (!decision.place)
        return answered(with_header(error_answer(429, "all workers are busy and the queue is full"), "Retry-After", "1"),
                        !decision.send_continue);
    return decision;
}

}  // namespace

bool read_ask(const std::string& query, float default_threshold, AnalysisAsk& ask, std::string& problem) {
    ask.threshold = default_threshold;
    std::map<std::string, int> seen;
    for (size_t start = 0; start <= query.size() && !query.empty();) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        std::string name, value;
        if (!percent_decode(pair.substr(0, equals), name) ||
            !percent_decode(equals == std::string::npos ? std::string() : pair.substr(equals + 1), value)) {
            problem = "the query holds a broken %-escape";
            return false;
        }
        if (++seen[name] > 1) {
            problem = "query parameter '" + name + "' given more than once";
            return false;
        }
        if (name == "threshold") {
            char* end_of_number = nullptr;
            const double number = std::strtod(value.c_str(), &end_of_number);
            if (value.empty() || *end_of_number != '\0' || !(number >= 0.0 && number <= 1.0)) {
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

RouteDecision route_request(ServiceState& state, const RequestHead& head) {
    const std::string path = head.path();
    const bool get = head.method == "GET";
    // The probes reveal nothing, so they need no token: a Kubernetes manifest then holds no secret.
    if (path == "/healthz") return answered(get ? text_answer("ok\n", "text/plain") : method_not_allowed("GET", "GET /healthz"));
    if (path == "/readyz") {
        if (!get) return answered(method_not_allowed("GET", "GET /readyz"));
        if (state.stopping) return answered(error_answer(503, "shutting down"));
        if (!state.ready) return answered(error_answer(503, "models are loading"));
        return answered(text_answer("ready\n", "text/plain"));
    }
    if (!token_passes(state, head))
        return answered(with_header(error_answer(401, "a valid 'Authorization: Bearer <token>' header is required"),
                                    "WWW-Authenticate", "Bearer"));
    if (path == "/metrics") {
        if (!get) return answered(method_not_allowed("GET", "GET /metrics"));
        return answered(text_answer(state.metrics.prometheus_text(state.pool.waiting(), state.pool.running()),
                                    "text/plain; version=0.0.4; charset=utf-8"));
    }
    if (path == "/v1/info") {
        if (!get) return answered(method_not_allowed("GET", "GET /v1/info"));
        if (!state.ready) return answered(error_answer(503, "models are loading"));
        return answered(text_answer(json_text(service_info_json(state.options, state.facts, state.gate), 2) + "\n",
                                    "application/json"));
    }
    if (path == "/v1/analyze") {
        if (head.method != "POST") return answered(method_not_allowed("POST", "POST the audio to /v1/analyze"));
        return route_upload(state, head);
    }
    return answered(error_answer(404, "no such path (POST /v1/analyze; GET /healthz, /readyz, /metrics, /v1/info)"));
}

}  // namespace kestrivo
