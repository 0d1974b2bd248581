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

// Writes all of `count` bytes to `fd`, waiting for room; false when the other end is gone.
bool write_all(int fd, const void* bytes, unsigned long count);

}  // namespace kz::testing
