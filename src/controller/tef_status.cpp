// TDmSitef: the "/initialize" and "/pinpad/status" handlers, which prepare CliSiTef and report
// the PIN pad.
#include "clisitef/zu_clisitef_clisitef.h"
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "net/json_writer.h"

namespace kestrom {
namespace {

// The two static texts of one PIN pad reply.
struct PinPadStatus {
  const char* status;
  const char* message;
};

// The reply's status and message for what the library says of the PIN pad.
PinPadStatus MapPinPadPresence(TZuCliSiTefPresencaPinPad presence) {
  // ppDesconhecido, and any value outside the four named ones, gives empty status and message
  // texts.
  switch (presence) {
    case TZuCliSiTefPresencaPinPad::ppNenhum:
      return {"disconnected", "Nenhum PinPad conectado"};
    case TZuCliSiTefPresencaPinPad::ppConectado:
      return {"connected", "PinPad conectado"};
    case TZuCliSiTefPresencaPinPad::ppErro:
      return {"error", "Erro na dll ou arquivo de configuração do PinPad"};
    case TZuCliSiTefPresencaPinPad::ppDesconhecido:
      break;
  }
  return {"", ""};
}

}  // namespace

void TDmSitef::InicializarSeNecessario() {
  // Initializes the CliSiTef client only when it is not already initialized, so every handler can
  // call this before it uses the library.
  if (!ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
    ZuCliSiTef.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
  }
}

void TDmSitef::InitializeSiTef(const RequestContext& context) {
  if (GetFieldValue(context.message, "type") != "initialize") {
    SendErrorMessage(*context.channel, kInitializeTypeInvalidMessage);
    return;
  }
  // Holds the component and posts the work. The lambda turns both success and failure into reply
  // text rather than throwing, and AnswerHoldingComponent sends that text after freeing the
  // component. The busy ticket passed in is not used here.
  AnswerHoldingComponent(
      context.channel, [this, channel = context.channel, session = *context.session](uint64_t) {
        // The lambda is not mutable, so its captured session is const; this local copy gives the
        // scope a session it can bind to while the reply is built.
        TSession claims = session;
        ComponentScope scope{.channel = *channel, .session = claims, .run = nullptr};
        ScopeBinding binding(*this, scope);
        try {
          InicializarSeNecessario();
          JsonValue initialized = JsonValue::Object();
          initialized.Add("type", "initialize");
          initialized.Add("message", "Inicializado com sucesso.");
          return WriteJson(initialized);
        } catch (const std::exception& e) {
          return BuildErrorMessage(std::string(kInitializeErrorPrefix) + e.what());
        }
      });
}

void TDmSitef::CheckPinpad(const RequestContext& context) {
  if (GetFieldValue(context.message, "type") != "status") {
    SendErrorMessage(*context.channel, kPinpadTypeInvalidMessage);
    return;
  }
  AnswerHoldingComponent(context.channel, [this, channel = context.channel,
                                           session = *context.session](uint64_t busy) {
    TSession claims = session;
    ComponentScope scope{.channel = *channel, .session = claims, .run = nullptr};
    ScopeBinding binding(*this, scope);
    try {
      InicializarSeNecessario();
      // The ticket is recorded in the scope after initialization and before the library is asked
      // about the PIN pad.
      scope.busy = busy;
      const PinPadStatus status = MapPinPadPresence(ZuCliSiTef.TEFCliSiTef().PresencaPinPad());
      JsonValue reply = JsonValue::Object();
      reply.Add("type", "status");
      reply.Add("status", status.status);
      reply.Add("message", status.message);
      return WriteJson(reply);
    } catch (const std::exception& e) {
      return BuildErrorMessage(std::string(kPinpadErrorPrefix) + e.what());
    }
  });
}

}  // namespace kestrom
