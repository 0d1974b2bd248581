#include "testsupport/loopback_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kz::testing {

TcpConnection make_tcp_connection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    TcpConnection connection;
    connection.caller_end = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection.caller_end < 0 ||
        ::connect(connection.caller_end, reinterpret_cast<sockaddr*>(&address), length) != 0)
        std::abort();
    connection.door_end = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection.door_end < 0) std::abort();
    ::close(listener);
    // Keys go out as typed, as a telnet client sends them.
    const int on = 1;
    ::setsockopt(connection.caller_end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return connection;
}

bool write_all(int fd, const void* bytes, unsigned long count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, at, count);
        if (n > 0) {
            at += n;
            count -= static_cast<unsigned long>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

}  // namespace kz::testing
