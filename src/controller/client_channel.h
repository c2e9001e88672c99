// One client's connection as the controller sees it: an identity, a queue to send on, and an
// inbox through which a request running on the component thread reads the client's messages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/steady_clock.h"
#include "platform/thread_annotations.h"

namespace kestrom {

// Implemented by the transport (a TLS WebSocket connection) and, in tests, in memory.
//
// Threads: the channel's connection thread reads the client and hands each message to the
// controller, which either routes it or, while a request on the component thread reads this
// channel, Delivers it to the inbox; the component thread Receives from the inbox and Sends;
// any thread may ask Id() and IsOpen() or Close(). inbox_lock_ guards the inbox and its owner.
class ClientChannel {
 public:
  virtual ~ClientChannel() = default;

  // Unique among the channels of the process; never reused.
  virtual uint64_t Id() const = 0;
  // False once the channel was closed by either side.
  virtual bool IsOpen() const = 0;
  // Queues `text` to go to the client as one text message and returns at once: it never waits
  // for the client. Nothing is sent once the channel is closed. A client that does not take
  // what is sent to it in time is disconnected by the implementation.
  virtual void Send(const std::string& text) = 0;
  // Closes the channel; idempotent. Implementations call WakeReceiver() once closed.
  virtual void Close() = 0;

  // ---- The inbox.

  // From now on the channel's messages go to the inbox, for the request that reads them, until
  // that request gives it back (TakeLeftoverOrRelease). Gives the ticket that names the owner.
  // An owner that still holds the inbox is replaced: messages still in it belong to the new
  // owner, in order.
  uint64_t TakeInbox();
  // Called on the connection thread with each message read. While the inbox is owned: queues
  // `text` there, wakes Receive and gives true. Otherwise false, and the caller routes it.
  bool Deliver(const std::string& text);
  // The oldest message in the inbox, waiting for one until `clock` reaches `deadline`. Nothing
  // when none came in time or the channel is closed (IsOpen() tells which).
  std::optional<std::string> Receive(SteadyClock::TimePoint deadline, const SteadyClock& clock);
  // For the owner `ticket` that has finished: the oldest message it left unread, for the caller
  // to route, or nothing once none is left, after giving the inbox back (messages are routed
  // again from then on). A closed channel drops what is left. Nothing at once when another
  // owner has taken the inbox meanwhile: the rest is that owner's.
  std::optional<std::string> TakeLeftoverOrRelease(uint64_t ticket);

 protected:
  // Wakes a Receive in progress, so that it sees the channel closed.
  void WakeReceiver();

 private:
  Mutex inbox_lock_;
  std::condition_variable_any inbox_changed_;
  std::deque<std::string> inbox_ KESTROM_GUARDED_BY(inbox_lock_);
  uint64_t owner_ KESTROM_GUARDED_BY(inbox_lock_) = 0;  // 0: not owned
  uint64_t last_ticket_ KESTROM_GUARDED_BY(inbox_lock_) = 0;
};

}  // namespace kestrom
