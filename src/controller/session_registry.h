// The sessions opened by clients: the session record and the registry that holds them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace kestrom {

// How long a session lives after its start; it is never renewed.
inline constexpr int64_t kSessionLifetimeSeconds = 1800;

// One opened session.
struct TSession {
  // The Id() of the connection the session was opened on. Recorded only: a session is accepted
  // on any connection, and its opening connection may be gone.
  uint64_t FIdContext = 0;
  // The identifier the client names the session by; compared exactly, with case.
  std::string FSession_UUID;
  // The moment from which the session is expired.
  TDateTime FExpirationDateTime;
};

// The live sessions in the order they were added. Sessions leave it only through DeleteItem.
// Threads: every client connection thread adds, looks up and removes sessions; FLock guards
// FList, and lookups hand out copies, so a session removed by another thread never dangles.
class TSessionList {
 public:
  // Appends a session; duplicate identifiers are not checked.
  void AddItem(std::string pSession_UUID, TDateTime pExpirationDateTime, uint64_t pIdContext);
  // Removes the first session named `pSession_UUID`; nothing happens when there is none.
  void DeleteItem(const std::string& pSession_UUID);
  // A copy of the first session named `pSession_UUID`, or nothing.
  std::optional<TSession> GetSession(const std::string& pSession_UUID) const;
  size_t Count() const;

 private:
  mutable std::mutex FLock;
  std::vector<TSession> FList;  // guarded by FLock
};

}  // namespace kestrom
