// Handlers whose work is not wired in yet: each accepts its message and sends no reply.
#include "controller/dm_sitef.h"

namespace kestrom {

void TDmSitef::CreateSession(ClientConnection& /*connection*/, const std::string& /*pContent*/) {}

void TDmSitef::InitializeSiTef(ClientConnection& /*connection*/, const std::string& /*pContent*/,
                               const TSession& /*pSession*/) {}

void TDmSitef::CheckPinpad(ClientConnection& /*connection*/, const std::string& /*pContent*/,
                           const TSession& /*pSession*/) {}

void TDmSitef::CheckFileVersion(ClientConnection& /*connection*/, const std::string& /*pContent*/) {
}

void TDmSitef::StartTransaction(ClientConnection& /*connection*/, const std::string& /*pContent*/,
                                const std::optional<TSession>& /*pSession*/) {}

void TDmSitef::CancelTransactionInProgress(ClientConnection& /*connection*/,
                                           const std::string& /*pContent*/) {}

}  // namespace kestrom
