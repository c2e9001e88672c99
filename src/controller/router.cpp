// TDmSitef: the router, which hands each incoming message to its handler.
#include <optional>

#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "net/json_reader.h"
#include "platform/types.h"

namespace kestrom {

void TDmSitef::RouteTargeting(ClientConnection& connection, const std::string& text) {
  const std::optional<JsonValue> message = ParseJson(text);
  if (!message) return;
  // Anything but an object is not a message of this protocol: it ends the connection.
  if (!message->IsObject()) throw Exception(kInvalidDataMessage);
  try {
    const std::string route = GetFieldValue(*message, "route");
    if (route == "/session/start") {
      try {
        CreateSession(connection, text);
      } catch (const std::exception&) {
        SendErrorMessage(connection, "Dados de sessão inválidos.");
      }
      return;
    }

    std::optional<TSession> session;
    if (route != "/version" && route != "/print") {
      const bool confirmation =
          route == "/transaction" && GetFieldValue(*message, "type") == "confirmation";
      if (!confirmation) {
        session = ValidateSession(connection, text);
        if (!session) return;
      }
    }

    if (route == "/session/finish") {
      FinishSession(connection, text, *session);
    } else if (route == "/initialize") {
      InitializeSiTef(connection, text, *session);
    } else if (route == "/pinpad/status") {
      CheckPinpad(connection, text, *session);
    } else if (route == "/version") {
      CheckFileVersion(connection, text);
    } else if (route == "/transaction") {
      StartTransaction(connection, text, session);
    } else if (route == "/transaction/cancel") {
      CancelTransactionInProgress(text);
    } else if (route == "/print") {
      Print(connection, text);
    }
  } catch (const std::exception& e) {
    SendErrorMessage(connection, e.what());
  }
}

}  // namespace kestrom
