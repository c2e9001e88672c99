// What the listener calls on each client connection's own thread.
#pragma once

#include <string>

namespace kestrom {

class ClientConnection;

// Implemented by the session controller; tests plug their own. Called on the connection's own
// thread, several connections at once, so an implementation guards what connections share. Must
// outlive the TServerThread that calls it.
class IConnectionHandler {
 public:
  virtual ~IConnectionHandler() = default;
  // Each non-empty message text read from `connection`, handed over: the handler may parse it in
  // place. A failure that escapes ends the connection.
  virtual void RouteTargeting(ClientConnection& connection, std::string text) = 0;
  // Once, when the connection ends for any reason (a refused TLS handshake included); the
  // connection is closed by then. Failures that escape are dropped.
  virtual void OnDisconnect(ClientConnection& /*connection*/) {}
};

}  // namespace kestrom
