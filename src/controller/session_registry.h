// The sessions opened by clients: the session record and the registry that holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/thread_annotations.h"
#include "platform/types.h"

namespace kestrom {

// How long a session lives after its start; it is never renewed.
inline constexpr int64_t kSessionLifetimeSeconds = 1800;

// One opened session, with the values its start's token claims gave it. A payment uses its own
// session's values from its start to its result, whatever other sessions start meanwhile.
struct TSession {
  // The Id() of the channel the session was opened on. Recorded only: a session is accepted
  // on any channel, and its opening channel may be gone.
  uint64_t FIdContext = 0;
  // The identifier the client names the session by; compared exactly, with case.
  std::string FSession_UUID;
  // The moment from which the session is expired.
  TDateTime FExpirationDateTime;

  // The sale (reported as sale_id and sent to CliSiTef as the linked document), the company
  // and the backend's base URL that results are posted to.
  int32_t fVenda_Id = 0;
  int32_t fEmpresa_Id = 0;
  std::string fCallbackURL;
  // The SiTef store code and the operator the session start configured CliSiTef with.
  AnsiString CodigoLoja;
  AnsiString Operador;
  // The payer of the session's last payment request; its later cancellations and reprints
  // report it.
  std::string fPayerName;
};

// The sessions in the order they were added. Sessions leave it through DeleteItem and
// RemoveExpired.
// Threads: every client connection thread and the component thread add, look up, change and
// remove sessions; FLock guards FList, and lookups hand out copies, so a session removed by
// another thread never dangles.
class TSessionList {
 public:
  // Appends `session`; duplicate identifiers are not checked.
  void AddItem(TSession session);
  // Appends a session with these values and no claims.
  void AddItem(std::string pSession_UUID, TDateTime pExpirationDateTime, uint64_t pIdContext);
  // Removes the first session named `pSession_UUID`; nothing happens when there is none.
  void DeleteItem(const std::string& pSession_UUID);
  // Removes every session expired at `pNow` (its FExpirationDateTime not after `pNow`).
  void RemoveExpired(TDateTime pNow);
  // A copy of the first session named `pSession_UUID`, or nothing.
  std::optional<TSession> GetSession(const std::string& pSession_UUID) const;
  // Records `pPayerName` as the payer of the first session named `pSession_UUID`, if any.
  void SetPayerName(const std::string& pSession_UUID, const std::string& pPayerName);
  size_t Count() const;

 private:
  mutable Mutex FLock;
  std::vector<TSession> FList KESTROM_GUARDED_BY(FLock);
};

}  // namespace kestrom
