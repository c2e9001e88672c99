// TDmSitef: the "/initialize" and "/pinpad/status" handlers, which prepare CliSiTef and report
// the PIN pad.
#include "clisitef/zu_clisitef_clisitef.h"
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "net/json_writer.h"
#include "service/client_connection.h"

namespace kestrom {
namespace {

struct PinPadStatus {
  const char* status;
  const char* message;
};

// The reply's status and message for the CliSiTef binding's PIN-pad text.
PinPadStatus MapPinPadText(const std::string& text) {
  if (text == "Nenhum PINPAD conectado...") return {"disconnected", "Nenhum PinPad conectado"};
  if (text == "PINPAD conectado com sucesso...") return {"connected", "PinPad conectado"};
  if (text == "Erro na DLL ou arquivo .INI do PINPAD") {
    return {"error", "Erro na dll ou arquivo de configuração do PinPad"};
  }
  return {"", ""};
}

}  // namespace

void TDmSitef::InicializarSeNecessario() {
  if (!ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
    ZuCliSiTef.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
  }
}

void TDmSitef::InitializeSiTef(ClientConnection& connection, const std::string& pContent,
                               const TSession& /*pSession*/) {
  if (GetFieldValue(ParseMessageObject(pContent), "type") != "initialize") {
    SendErrorMessage(connection, "Campo type diferente de initialize.");
    return;
  }
  {
    ComponentAccess access(*this, connection);
    try {
      InicializarSeNecessario();
    } catch (const std::exception& e) {
      SendErrorMessage(connection, std::string("Erro ao conectar com servidor TEF: ") + e.what());
      return;
    }
  }
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "initialize");
  reply.Add("message", "Inicializado com sucesso.");
  connection.SendClientMessage(WriteJson(reply));
}

void TDmSitef::CheckPinpad(ClientConnection& connection, const std::string& pContent,
                           const TSession& /*pSession*/) {
  if (GetFieldValue(ParseMessageObject(pContent), "type") != "status") {
    SendErrorMessage(connection, "Campo type diferente de pinpad.");
    return;
  }
  // Tested before the lock: a request running in the component holds it, and this request is
  // then dropped instead of waiting for it.
  if (fProcessando) return;
  ComponentAccess access(*this, connection);
  try {
    InicializarSeNecessario();
    fProcessando = true;
    const PinPadStatus status = MapPinPadText(ZuCliSiTef.TEFCliSiTef().VerificarPresencaPinPad());
    JsonValue reply = JsonValue::Object();
    reply.Add("type", "status");
    reply.Add("status", status.status);
    reply.Add("message", status.message);
    connection.SendClientMessage(WriteJson(reply));
    fProcessando = false;
  } catch (const std::exception& e) {
    fProcessando = false;
    SendErrorMessage(connection, std::string("Erro ao verificar pinpad: ") + e.what());
  }
}

}  // namespace kestrom
