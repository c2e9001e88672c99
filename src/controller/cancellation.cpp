// TDmSitef: cancelling a running TEF request from the client. At CliSiTef's command 23 the run
// offers cancelling ("can_cancel"), reads what its client sent meanwhile and, once it is marked
// cancelled, asks the component to interrupt.
#include <chrono>
#include <optional>
#include <string>

#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/transaction_messages.h"
#include "net/json_reader.h"

namespace kestrom {
namespace {

// How long the wait callback waits for the client's input.
inline constexpr std::chrono::milliseconds kPollWait{100};

}  // namespace

void TDmSitef::ApplyToRun(PaymentRunEvent event) {
  if (Scope().run != nullptr) Scope().run->Apply(event);
}

bool TDmSitef::Cancelled() const { return Scope().run != nullptr && Scope().run->Cancelled(); }

bool TDmSitef::CanCancel() const { return Scope().run != nullptr && Scope().run->CanCancel(); }

void TDmSitef::SendCanCancel(bool value) {
  if (Scope().run != nullptr) Scope().run->SetCanCancel(value);
  SendToClient(CanCancelMessage(value));
}

void TDmSitef::ReleaseBusy() { FBusy.Release(Scope().busy); }

void TDmSitef::ZuCliSiTefAguardaResp(const std::string& Arquivo, int32_t /*SegundosTimeOut*/,
                                     bool& Interromper) {
  if (ZuCliSiTef.GPAtual() == TZuCliSiTefTipo::gpCliSiTef && Arquivo == "23" && !CanCancel() &&
      fUltimaMsg != kRetireCartao) {
    SendCanCancel(true);
  }
  // A run already marked cancelled reads nothing more: the mark is handed on below.
  ClientChannel& channel = Scope().channel;
  if (!Cancelled() && channel.IsOpen()) {
    if (const std::optional<std::string> text =
            channel.Receive(FSteadyClock.Now() + kPollWait, FSteadyClock)) {
      PollClientMessage(*text);
    }
  }
  if (Cancelled()) {
    Interromper = true;
    ApplyToRun(PaymentRunEvent::kClear);
    ReleaseBusy();
  }
}

void TDmSitef::PollClientMessage(const std::string& text) {
  PaymentRun* const run = Scope().run;
  if (run != nullptr) run->KeepMessage({});
  const std::optional<JsonValue> message = ParseJson(text);
  if (!message || !message->IsObject()) return;
  if (GetFieldValue(*message, "type") == "cancellation") {
    if (run != nullptr && !RefuseForeignCancellation(Scope().channel, *message, *run)) {
      run->CancelIfOffered();
    }
  } else if (run != nullptr) {
    run->KeepMessage(text);
  }
}

bool TDmSitef::RefuseForeignCancellation(ClientChannel& channel, const JsonValue& message,
                                         const PaymentRun& run) {
  if (message.Find("session_uuid") == nullptr ||
      run.StartedBy(GetFieldValue(message, "session_uuid"))) {
    return false;
  }
  GravaLog(kCancelOtherSessionLog);
  SendErrorMessage(channel, kCancelOtherSessionMessage);
  return true;
}

void TDmSitef::ZuCliSiTefMudaEstadoResp(TZuCliSiTefRespEstado EstadoResp) {
  const bool aguardando = EstadoResp == TZuCliSiTefRespEstado::respAguardandoResposta;
  if (aguardando != CanCancel()) SendCanCancel(aguardando);
}

void TDmSitef::ZuCliSiTefMudaEstadoReq(TZuCliSiTefReqEstado /*EstadoReq*/) {
  ApplyToRun(PaymentRunEvent::kClear);
}

void TDmSitef::ZuCliSiTefAntesCancelarTransacao(TZuCliSiTefResp& /*RespostaPendente*/) {
  RecordUndo();
  ReleaseBusy();
}

}  // namespace kestrom
