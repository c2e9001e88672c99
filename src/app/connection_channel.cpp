/*
 * Adapts client connections to the controller's channels. It keeps one shared channel per
 * connection id, so a connection's messages and its disconnect reach the controller on the same
 * channel object.
 */
#include "app/connection_channel.h"

#include <utility>

namespace kestrom {

ConnectionChannel::ConnectionChannel(std::shared_ptr<ClientConnection> connection)
    : connection_(std::move(connection)) {}

void ConnectionChannel::Send(const std::string& text) { connection_->SendClientMessage(text); }

void ConnectionChannel::Close() {
  connection_->Disconnect();
  // Wakes a request still waiting to read, after the connection is closed.
  WakeReceiver();
}

ControllerConnections::ControllerConnections(TDmSitef& controller) : controller_(controller) {}

std::shared_ptr<ConnectionChannel> ControllerConnections::ChannelOf(ClientConnection& connection) {
  MutexLock lock(lock_);
  // operator[] inserts an empty slot the first time an id is seen.
  std::shared_ptr<ConnectionChannel>& channel = channels_[connection.Id()];
  if (channel == nullptr) {
    channel = std::make_shared<ConnectionChannel>(connection.shared_from_this());
  }
  return channel;
}

void ControllerConnections::RouteTargeting(ClientConnection& connection, std::string text) {
  controller_.RouteTargeting(ChannelOf(connection), std::move(text));
}

void ControllerConnections::OnDisconnect(ClientConnection& connection) {
  // Makes a channel if the connection ends before its first message. The map entry is erased under
  // the lock, and Ended and the controller are called outside it.
  const std::shared_ptr<ConnectionChannel> channel = ChannelOf(connection);
  {
    MutexLock lock(lock_);
    channels_.erase(connection.Id());
  }
  channel->Ended();
  controller_.OnDisconnect(channel);
}

}  // namespace kestrom
