#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kestrivo {

// One answer of the service: every one is whole before it is sent, closes its connection, and is never
// partial (no ranges) or compressed.
struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond the type, length and Connection
};

// {"error": message} as JSON.
Answer error_answer(int status, const std::string& message);
Answer text_answer(std::string body, std::string content_type);

// The answer as it goes on the wire: status line, headers, "Connection: close", body.
std::string answer_bytes(const Answer& answer);

// The interim answer that invites a client to send the body it has announced with Expect.
inline constexpr char continue_bytes[] = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace kestrivo
