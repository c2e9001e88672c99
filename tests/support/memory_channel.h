// Client channels in memory: the controller's clients in tests, without a listener.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "controller/client_channel.h"
#include "controller/dm_sitef.h"
#include "platform/thread_annotations.h"
#include "support/client_end.h"

namespace kestrom::test {

// A ClientChannel with both directions in memory: what the server sends waits for the test to
// read it, what the client sends waits for the connection thread to hand it over.
// Threads: the controller's threads send and close, the connection thread takes the client's
// texts, the test reads and writes. lock_ guards both queues and the end of the connection.
class MemoryChannel final : public ClientChannel {
 public:
  explicit MemoryChannel(uint64_t id) : id_(id) {}

  uint64_t Id() const override { return id_; }
  bool IsOpen() const override { return open_; }
  void Send(const std::string& text) override;
  void Close() override;

  // The oldest message sent and not yet read, waiting up to `limit` for one; nothing when none
  // came in time, or none is left and the channel is closed.
  std::optional<std::string> NextSent(std::chrono::milliseconds limit);

  // The client's side: a text, or (nothing) the client closing.
  void FromClient(std::optional<std::string> text);
  // The connection thread's side: the client's oldest text, waiting for one; nothing once the
  // client closed or the channel is closed.
  std::optional<std::string> NextFromClient();
  // The connection thread has told the controller the channel ended.
  void MarkEnded();
  bool WaitEnded(std::chrono::milliseconds limit);

 private:
  const uint64_t id_;
  std::atomic<bool> open_{true};
  Mutex lock_;
  std::condition_variable_any changed_;
  std::deque<std::string> sent_ KESTROM_GUARDED_BY(lock_);
  std::deque<std::optional<std::string>> from_client_ KESTROM_GUARDED_BY(lock_);
  bool ended_ KESTROM_GUARDED_BY(lock_) = false;
};

// A point-of-sale client on a MemoryChannel to `controller`. A thread of its own plays the
// connection's thread: it hands the controller each text the client sends, in order; when the
// controller throws it closes the channel, as a connection ends; once the channel is closed it
// tells the controller (OnDisconnect) and ends. Used by one test thread.
class MemoryClient final : public ClientEnd {
 public:
  MemoryClient(TDmSitef& controller, uint64_t id);
  // Closes the channel and waits until the controller was told.
  ~MemoryClient() override;
  MemoryClient(const MemoryClient&) = delete;
  MemoryClient& operator=(const MemoryClient&) = delete;

  void SendText(std::string_view text) override;
  std::optional<std::string> ReadMessage(std::chrono::milliseconds limit = kDefaultWait) override;
  // The client closes the connection once what it sent before has been handed over.
  void SendClose() { channel_->FromClient(std::nullopt); }
  // True once the channel closed and the controller was told, within `limit`.
  bool WaitClosed(std::chrono::milliseconds limit = kDefaultWait) {
    return channel_->WaitEnded(limit);
  }

 private:
  void Run();

  TDmSitef& controller_;
  const std::shared_ptr<MemoryChannel> channel_;
  std::thread thread_;
};

}  // namespace kestrom::test
