/*
 * Keeps the inbox under inbox_lock_: TakeInbox hands out a growing owner ticket, Deliver queues
 * only while a ticket owns the inbox, Receive takes the oldest message or waits for one, and
 * TakeLeftoverOrRelease drains it for the owner before setting owner_ back to 0.
 */
#include "controller/client_channel.h"

#include <utility>

namespace kestrom {

uint64_t ClientChannel::TakeInbox() {
  MutexLock lock(inbox_lock_);
  owner_ = ++last_ticket_;
  return owner_;
}

bool ClientChannel::Deliver(const std::string& text) {
  {
    MutexLock lock(inbox_lock_);
    if (owner_ == 0) return false;
    inbox_.push_back(text);
  }
  inbox_changed_.notify_all();
  return true;
}

std::optional<std::string> ClientChannel::Receive(SteadyClock::TimePoint deadline,
                                                  const SteadyClock& clock) {
  MutexLock lock(inbox_lock_);
  for (;;) {
    if (!IsOpen()) return std::nullopt;
    if (!inbox_.empty()) {
      std::string text = std::move(inbox_.front());
      inbox_.pop_front();
      return text;
    }
    if (clock.Now() >= deadline) return std::nullopt;
    // Woken by Deliver, WakeReceiver or the deadline; the loop checks the channel closed again
    // first.
    clock.WaitUntil(inbox_changed_, inbox_lock_, deadline);
  }
}

std::optional<std::string> ClientChannel::TakeLeftoverOrRelease(uint64_t ticket) {
  MutexLock lock(inbox_lock_);
  if (owner_ != ticket) return std::nullopt;
  if (!IsOpen()) inbox_.clear();
  if (inbox_.empty()) {
    owner_ = 0;
    return std::nullopt;
  }
  std::string text = std::move(inbox_.front());
  inbox_.pop_front();
  return text;
}

void ClientChannel::WakeReceiver() {
  { MutexLock lock(inbox_lock_); }
  inbox_changed_.notify_all();
}

}  // namespace kestrom
