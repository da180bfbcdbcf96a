#include "platform/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kestrivo {

namespace {

Readiness wait_for(int socket, short events, int timeout_ms) {
    pollfd entry{socket, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, timeout_ms);
        if (ready > 0) return Readiness::ready;
        if (ready == 0) return Readiness::timed_out;
        if (errno != EINTR) return Readiness::failed;
    }
}

}  // namespace

Readiness wait_until_readable(int socket, int timeout_ms) { return wait_for(socket, POLLIN, timeout_ms); }

Readiness wait_until_writable(int socket, int timeout_ms) { return wait_for(socket, POLLOUT, timeout_ms); }

long long receive_some(int socket, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = recv(socket, buffer, size, 0);
        if (got >= 0 || errno != EINTR) return got;
    }
}

long long send_some(int socket, const char* bytes, size_t size) {
    for (;;) {
        const ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return sent;
    }
}

bool socket_address(int socket, bool peer, std::string& address, int& port) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* generic = reinterpret_cast<sockaddr*>(&storage);
    if ((peer ? getpeername(socket, generic, &length) : getsockname(socket, generic, &length)) != 0) return false;
    char text[INET6_ADDRSTRLEN] = "";
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    address = text;
    return true;
}

void allow_address_reuse(int socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void widen_listen_backlog(int socket) { listen(socket, SOMAXCONN); }

void stop_sending(int socket) { shutdown(socket, SHUT_WR); }

void close_socket(int socket) { close(socket); }

}  // namespace kestrivo
