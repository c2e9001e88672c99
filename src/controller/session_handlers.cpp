// TDmSitef: the session check and the "/session/finish" handler.
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "net/json_writer.h"
#include "platform/datetime.h"
#include "service/client_connection.h"

namespace kestrom {

std::optional<TSession> TDmSitef::ValidateSession(ClientConnection& connection,
                                                  const std::string& pContent) {
  std::string error;
  try {
    const std::string id = GetFieldValue(ParseMessageObject(pContent), "session_uuid");
    std::optional<TSession> session = FSessionList.GetSession(id);
    if (!session) {
      error = "Sessão inválida.";
    } else if (Now() >= session->FExpirationDateTime) {
      error = "Sessão expirada.";
      FSessionList.DeleteItem(id);
    } else {
      return session;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  SendErrorMessage(connection, error);
  return std::nullopt;
}

void TDmSitef::FinishSession(ClientConnection& connection, const std::string& pContent,
                             const TSession& pSession) {
  std::string type;
  try {
    type = GetFieldValue(ParseMessageObject(pContent), "type");
  } catch (const std::exception& e) {
    SendErrorMessage(connection, e.what());
    return;
  }
  if (type != "session") {
    SendErrorMessage(connection, "Campo type diferente de session.");
    return;
  }
  try {
    JsonValue reply = JsonValue::Object();
    reply.Add("type", "session");
    reply.Add("status", "finished");
    reply.Add("message", "Sessão finalizada com sucesso.");
    connection.SendClientMessage(WriteJson(reply));
    FSessionList.DeleteItem(pSession.FSession_UUID);
  } catch (const std::exception& e) {
    SendErrorMessage(connection, std::string("Erro ao finalizar sessão: ") + e.what());
    fProcessando = false;
  }
}

}  // namespace kestrom
