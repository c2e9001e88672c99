/*
 * Both directions of a client connection held in memory, plus a thread that plays the connection.
 * The thread feeds each client text to the controller, then closes the channel, calls OnDisconnect
 * and marks the channel ended, in that order, so WaitEnded returning true means the controller was
 * already told. Both queues and the ended flag share lock_ and one condition variable, so every
 * change notifies all waiters and each waiter rechecks its own condition.
 */
#include "support/memory_channel.h"

#include <utility>

namespace kestrom::test {

void MemoryChannel::Send(const std::string& text) {
  // Once the channel is closed, sent text is dropped instead of queued.
  if (!open_) return;
  {
    MutexLock lock(lock_);
    sent_.push_back(text);
  }
  changed_.notify_all();
}

void MemoryChannel::Close() {
  open_ = false;
  WakeReceiver();
  { MutexLock lock(lock_); }
  changed_.notify_all();
}

std::optional<std::string> MemoryChannel::NextSent(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(lock_);
  for (;;) {
    // Queued messages are still handed out after Close; only an empty queue gives nothing back.
    if (!sent_.empty()) {
      std::string text = std::move(sent_.front());
      sent_.pop_front();
      return text;
    }
    if (!open_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    changed_.wait_until(lock_, deadline);
  }
}

void MemoryChannel::FromClient(std::optional<std::string> text) {
  {
    MutexLock lock(lock_);
    from_client_.push_back(std::move(text));
  }
  changed_.notify_all();
}

std::optional<std::string> MemoryChannel::NextFromClient() {
  MutexLock lock(lock_);
  for (;;) {
    // This is checked before the queue, so texts still queued when the channel closes are never
    // handed over.
    if (!open_) return std::nullopt;
    if (!from_client_.empty()) {
      std::optional<std::string> text = std::move(from_client_.front());
      from_client_.pop_front();
      return text;
    }
    changed_.wait(lock_);
  }
}

void MemoryChannel::MarkEnded() {
  {
    MutexLock lock(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool MemoryChannel::WaitEnded(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(lock_);
  while (!ended_) {
    // On time-out the flag is read once more under the lock, so a mark made at the last moment
    // still counts.
    if (changed_.wait_until(lock_, deadline) == std::cv_status::timeout) return ended_;
  }
  return true;
}

// channel_ is declared before thread_, so it exists before Run starts on the new thread.
MemoryClient::MemoryClient(TDmSitef& controller, uint64_t id)
    : controller_(controller),
      channel_(std::make_shared<MemoryChannel>(id)),
      thread_(&MemoryClient::Run, this) {}

MemoryClient::~MemoryClient() {
  channel_->Close();
  thread_.join();
}

void MemoryClient::SendText(std::string_view text) { channel_->FromClient(std::string(text)); }

std::optional<std::string> MemoryClient::ReadMessage(std::chrono::milliseconds limit) {
  return channel_->NextSent(limit);
}

void MemoryClient::Run() {
  while (const std::optional<std::string> text = channel_->NextFromClient()) {
    try {
      controller_.RouteTargeting(channel_, *text);
    } catch (const std::exception&) {
      channel_->Close();
    }
  }
  channel_->Close();
  controller_.OnDisconnect(channel_);
  channel_->MarkEnded();
}

}  // namespace kestrom::test
