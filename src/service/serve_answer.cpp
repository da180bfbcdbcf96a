#include "service/serve_answer.h"

#include <nlohmann/json.hpp>

#include "report/json_text.h"

namespace kestrivo {

namespace {

const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

}  // namespace

Answer error_answer(int status, const std::string& message) {
    Answer answer;
    answer.status = status;
    answer.content_type = "application/json";
    answer.body = json_text(nlohmann::json{{"error", message}}) + "\n";
    return answer;
}

Answer text_answer(std::string body, std::string content_type) {
    Answer answer;
    answer.content_type = std::move(content_type);
    answer.body = std::move(body);
    return answer;
}

std::string answer_bytes(const Answer& answer) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    if (!answer.content_type.empty()) out += "Content-Type: " + answer.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += answer.body;
    return out;
}

}  // namespace kestrivo
