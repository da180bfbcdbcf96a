#pragma once
#include <cstddef>
#include <string>

namespace kestrivo {

// The calls a connection of the service makes on its socket. POSIX only: the service that uses them is
// not built for Windows.

enum class Readiness { ready, timed_out, failed };

// Waits at most `timeout_ms` milliseconds until the socket can be read (or written).
Readiness wait_until_readable(int socket, int timeout_ms);
Readiness wait_until_writable(int socket, int timeout_ms);

// One receive or send as the system does it: bytes moved, 0 at the peer's end (receive), -1 on an error.
// A send to a peer that went away is an error, never a signal.
long long receive_some(int socket, char* buffer, size_t size);
long long send_some(int socket, const char* bytes, size_t size);

// The address of either end ("127.0.0.1", "::1") and its port; false when the system cannot tell.
bool socket_address(int socket, bool peer, std::string& address, int& port);

// A listening socket's options: its address may be bound again at once after a restart, but never
// shared with another process listening on it at the same time (no SO_REUSEPORT).
void allow_address_reuse(int socket);

// Lets a listening socket hold as many unaccepted connections as the system allows.
void widen_listen_backlog(int socket);

// Tells the peer nothing more will be sent; reading stays possible.
void stop_sending(int socket);

void close_socket(int socket);

}  // namespace kestrivo
