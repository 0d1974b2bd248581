// A real TCP connection over the loopback interface, both ends in the test's hands: one end is
// handed to the door as its line, the other plays the caller's client.
#pragma once

namespace kz::testing {

struct TcpConnection {
    int door_end = -1;    // the accepted socket, as a BBS's listener gets it
    int caller_end = -1;  // the connecting socket, the caller's client
};

// Connects a fresh socket to a listener on 127.0.0.1 (any free port) and accepts it. Both
// descriptors are close-on-exec; the caller closes them. Ends the test program (abort) when
// the system gives no connection.
TcpConnection make_tcp_connection();

// A listener on 127.0.0.1 at a free port, for a client program that connects by itself (a
// telnet client). Close-on-exec; the caller closes it. Aborts when the system gives none.
struct TcpListener {
    int fd = -1;
    int port = 0;
};
TcpListener listen_on_loopback();
// Waits up to `timeout_seconds` for a connection; its descriptor (close-on-exec), or -1.
int accept_connection(const TcpListener& listener, int timeout_seconds = 10);

}  // namespace kz::testing
