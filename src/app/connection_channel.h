// The TLS WebSocket connections as the controller's client channels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "controller/client_channel.h"
#include "controller/dm_sitef.h"
#include "platform/thread_annotations.h"
#include "service/client_connection.h"
#include "service/connection_handler.h"

namespace kestrom {

// A ClientChannel over one ClientConnection, which it keeps alive. Threads: as ClientChannel.
class ConnectionChannel final : public ClientChannel {
 public:
  explicit ConnectionChannel(std::shared_ptr<ClientConnection> connection);

  uint64_t Id() const override { return connection_->Id(); }
  bool IsOpen() const override { return connection_->IsOpen(); }
  // ClientConnection::SendClientMessage.
  void Send(const std::string& text) override;
  void Close() override;
  // The connection has ended: a request reading it stops waiting.
  void Ended() { WakeReceiver(); }

 private:
  const std::shared_ptr<ClientConnection> connection_;
};

// The listener's handler: hands each message read on a connection's thread to the controller,
// on a channel made for the connection at its first message, and tells the controller when the
// connection ends. Threads: every connection thread; lock_ guards the channel map. Must outlive
// the listener that calls it; the controller must outlive it.
class ControllerConnections final : public IConnectionHandler {
 public:
  explicit ControllerConnections(TDmSitef& controller);

  void RouteTargeting(ClientConnection& connection, std::string text) override;
  void OnDisconnect(ClientConnection& connection) override;

 private:
  // The channel of `connection`, made at the first call.
  std::shared_ptr<ConnectionChannel> ChannelOf(ClientConnection& connection);

  TDmSitef& controller_;
  Mutex lock_;
  std::map<uint64_t, std::shared_ptr<ConnectionChannel>> channels_ KESTROM_GUARDED_BY(lock_);
};

}  // namespace kestrom
