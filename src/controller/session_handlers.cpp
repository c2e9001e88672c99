// TDmSitef: the session check and the "/session/finish" handler.
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "net/json_writer.h"
#include "platform/datetime.h"

namespace kestrom {

// Copies out of the registry the session named by the message's session_uuid. An unknown id, an
// expired session and an unreadable message each end in a single error reply on this channel, and
// nothing is returned. An expired session is also deleted, so any later use of it reads as
// invalid. Expiry is inclusive: a session is refused at its FExpirationDateTime itself, as
// RemoveExpired also treats it.
std::optional<TSession> TDmSitef::ValidateSession(ClientChannel& channel,
                                                  const JsonValue& message) {
  std::string error;
  try {
    const std::string id = GetFieldValue(message, "session_uuid");
    std::optional<TSession> session = FSessionList.GetSession(id);
    if (!session) {
      error = kSessionInvalidMessage;
    } else if (Now() >= session->FExpirationDateTime) {
      error = kSessionExpiredMessage;
      FSessionList.DeleteItem(id);
    } else {
      return session;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  SendErrorMessage(channel, error);
  return std::nullopt;
}

// Only type "session" is accepted. The success reply is sent before the session is deleted, so a
// Send that throws leaves the session registered and turns into an error reply.
void TDmSitef::FinishSession(const RequestContext& context) {
  ClientChannel& channel = *context.channel;
  std::string type;
  try {
    type = GetFieldValue(context.message, "type");
  } catch (const std::exception& e) {
    SendErrorMessage(channel, e.what());
    return;
  }
  if (type != "session") {
    SendErrorMessage(channel, kFinishTypeInvalidMessage);
    return;
  }
  try {
    JsonValue reply = JsonValue::Object();
    reply.Add("type", "session");
    reply.Add("status", "finished");
    reply.Add("message", "Sessão finalizada com sucesso.");
    channel.Send(WriteJson(reply));
    FSessionList.DeleteItem(context.session->FSession_UUID);
  } catch (const std::exception& e) {
    // The busy state belongs to the request that holds the component, not to this session: a
    // failed finish leaves it alone.
    SendErrorMessage(channel, std::string(kFinishSessionErrorPrefix) + e.what());
  }
}

}  // namespace kestrom
