// The service's request path: the input is what a client sends on one connection (request line,
// headers, body, multipart parts), served by the real server code over a socket pair, with an engine
// that has no models (front end only). The HTTP parser is Boost.Beast's, header-only, so it is compiled
// here with the target's instrumentation (coverage, ASan, UBSan). Whatever is sent, the answer is one
// HTTP response with a status the service gives (never a partial 206), and no request keeps its place
// in the queue afterwards. The request timeout is 1 s, so a slow input shows as a timeout.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "fuzz_check.h"
#include "service/serve_server.h"

using namespace kestrivo;

namespace {

struct FuzzService {
    FuzzService() : state(options(), engine), server(state, 16) {
        state.token = "fuzz-token";
        state.ready = true;
    }
    static const ServeOptions& options() {
        static ServeOptions o = [] {
            ServeOptions made;
            made.workers = 1;
            made.queue = 1;
            made.max_upload_bytes = 1 << 20;
            made.request_timeout = 1;
            const char* tmp = std::getenv("TMPDIR");
            made.spool_directory = tmp != nullptr ? tmp : "/tmp";
            return made;
        }();
        return o;
    }
    Engine engine;
    ServiceState state;
    DetectionServer server;
};

bool known_status(int status) {
    switch (status) {
        case 200: case 400: case 401: case 404: case 405: case 408: case 413: case 415: case 417: case 429:
        case 431: case 500: case 503: return true;
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzService service;
    int ends[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    std::string reply;
    // The client: sends everything, says it is done, reads the answer to the end.
    std::thread client([&] {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        shutdown(ends[1], SHUT_WR);
        char buffer[4096];
        for (ssize_t n; (n = recv(ends[1], buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
        close(ends[1]);
    });
    service.server.serve_socket(ends[0]);
    client.join();

    // Nothing at all (no byte sent, or a client gone before its analysis ended), or one response,
    // after a 100 Continue when the request asked for one.
    if (reply.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0) == 0) reply.erase(0, 25);
    if (!reply.empty()) {
        FUZZ_CHECK(reply.rfind("HTTP/1.1 ", 0) == 0 && reply.size() >= 12);
        const int status = std::atoi(reply.substr(9, 3).c_str());
        FUZZ_CHECK(known_status(status));
        // The head's fields only: a refusal's body may quote what the client sent.
        const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
        FUZZ_CHECK(head.find("Connection: close\r\n") != std::string::npos);
        FUZZ_CHECK(head.find("Content-Range") == std::string::npos);
    }
    FUZZ_CHECK(service.state.pool.waiting() == 0 && service.state.pool.running() == 0);
    return 0;
}
