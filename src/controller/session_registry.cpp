/*
 * Keeps the opened sessions in one vector guarded by FLock, and every method holds the lock for
 * its whole body, so adds, lookups, payer updates and removals from different threads never
 * interleave. Lookups return copies. AddItem accepts duplicate identifiers, so each method that
 * acts on one identifier acts on its first match only.
 */
#include "controller/session_registry.h"

#include <algorithm>

namespace kestrom {

void TSessionList::AddItem(TSession session) {
  MutexLock lock(FLock);
  FList.push_back(std::move(session));
}

// Builds a session from only its identifier, expiry and channel Id; the claim fields keep their
// defaults.
void TSessionList::AddItem(std::string pSession_UUID, TDateTime pExpirationDateTime,
                           uint64_t pIdContext) {
  TSession session;
  session.FIdContext = pIdContext;
  session.FSession_UUID = std::move(pSession_UUID);
  session.FExpirationDateTime = pExpirationDateTime;
  AddItem(std::move(session));
}

void TSessionList::DeleteItem(const std::string& pSession_UUID) {
  MutexLock lock(FLock);
  const auto found = std::find_if(FList.begin(), FList.end(), [&](const TSession& session) {
    return session.FSession_UUID == pSession_UUID;
  });
  // Erasing the one match keeps the remaining sessions in their order.
  if (found != FList.end()) FList.erase(found);
}

void TSessionList::RemoveExpired(TDateTime pNow) {
  MutexLock lock(FLock);
  std::erase_if(FList,
                [&](const TSession& session) { return pNow >= session.FExpirationDateTime; });
}

std::optional<TSession> TSessionList::GetSession(const std::string& pSession_UUID) const {
  MutexLock lock(FLock);
  for (const TSession& session : FList) {
    if (session.FSession_UUID == pSession_UUID) return session;
  }
  return std::nullopt;
}

void TSessionList::SetPayerName(const std::string& pSession_UUID, const std::string& pPayerName) {
  MutexLock lock(FLock);
  for (TSession& session : FList) {
    if (session.FSession_UUID == pSession_UUID) {
      session.fPayerName = pPayerName;
      return;
    }
  }
}

size_t TSessionList::Count() const {
  MutexLock lock(FLock);
  return FList.size();
}

}  // namespace kestrom
