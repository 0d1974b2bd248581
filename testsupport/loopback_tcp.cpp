/*
 * Makes the loopback sockets the tests use: a listener, and from it a connected pair built within
 * a single thread. The pair comes from the same listen and accept steps that serve an outside
 * client, and its listener is closed once the one connection is taken.
 */
#include "testsupport/loopback_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kz::testing {

TcpListener listen_on_loopback() {
    TcpListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address leaves the port at 0, so bind lets the kernel pick one; getsockname must
    // come after it to write the chosen port back into `address`.
    if (listener.fd < 0 ||
        ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.fd, 1) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    listener.port = ntohs(address.sin_port);
    return listener;
}

int accept_connection(const TcpListener& listener, int timeout_seconds) {
    pollfd p{listener.fd, POLLIN, 0};
    // A timeout (0) and a failed poll (-1, as when a signal interrupts it) both end as -1. Without
    // this wait accept4 would block with no limit.
    if (::poll(&p, 1, timeout_seconds * 1000) <= 0) return -1;
    return ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
}

TcpConnection make_tcp_connection() {
    const TcpListener listener = listen_on_loopback();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener.port));
    TcpConnection connection;
    // connect returns before accept is called, because the kernel completes the handshake and
    // queues the connection on the listener; in the other order this thread would only wait out
    // the timeout.
    connection.caller_end = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection.caller_end < 0 ||
        ::connect(connection.caller_end, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0)
        std::abort();
    connection.door_end = accept_connection(listener);
    if (connection.door_end < 0) std::abort();
    ::close(listener.fd);
    // Keys go out as typed, as a telnet client sends them.
    const int on = 1;
    ::setsockopt(connection.caller_end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return connection;
}

}  // namespace kz::testing
