// Windows only: the listening port is bound exclusively, so another program cannot take the
// service's clients by binding the same port with SO_REUSEADDR (which Windows would allow).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket.h"

namespace kestrom {
namespace {

TEST(SocketWindows, AnotherSocketCannotStealTheListeningPortWithReuseAddress) {
  const Socket listener = ListenOnEveryAddress(0, 1);
  const int port = LocalPort(listener);
  for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
    const Socket thief(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(thief.Valid());
    const BOOL on = TRUE;
    ::setsockopt(thief.Handle(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                 sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<u_short>(port));
    ::inet_pton(AF_INET, address, &bound.sin_addr);
    // WSAEACCES or WSAEADDRINUSE, depending on the Windows version.
    EXPECT_NE(::bind(thief.Handle(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0)
        << address;
  }
}

}  // namespace
}  // namespace kestrom
