#include "controller/session_registry.h"

#include <algorithm>

namespace kestrom {

void TSessionList::AddItem(std::string pSession_UUID, TDateTime pExpirationDateTime,
                           uint64_t pIdContext) {
  std::lock_guard lock(FLock);
  FList.push_back({pIdContext, std::move(pSession_UUID), pExpirationDateTime});
}

void TSessionList::DeleteItem(const std::string& pSession_UUID) {
  std::lock_guard lock(FLock);
  const auto found = std::find_if(FList.begin(), FList.end(), [&](const TSession& session) {
    return session.FSession_UUID == pSession_UUID;
  });
  if (found != FList.end()) FList.erase(found);
}

std::optional<TSession> TSessionList::GetSession(const std::string& pSession_UUID) const {
  std::lock_guard lock(FLock);
  for (const TSession& session : FList) {
    if (session.FSession_UUID == pSession_UUID) return session;
  }
  return std::nullopt;
}

size_t TSessionList::Count() const {
  std::lock_guard lock(FLock);
  return FList.size();
}

}  // namespace kestrom
