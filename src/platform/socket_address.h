// Socket addresses shared by the POSIX and the Windows sockets (socket.h): the address a listener
// binds and the text a peer's address is logged as.
#pragma once

#include <string>

struct sockaddr_storage;

namespace kestrom {

// The wildcard address at `port`: IPv6 ("::") when `ipv6`, else IPv4 (0.0.0.0).
sockaddr_storage AnyAddress(bool ipv6, int port);

// "address:port" for IPv4 and IPv4-mapped IPv6 addresses, "[address]:port" for other IPv6 ones.
std::string PeerAddressText(const sockaddr_storage& address);

}  // namespace kestrom
