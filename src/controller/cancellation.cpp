// TDmSitef: cancelling a running TEF request from the client. At CliSiTef's command 23 the
// request offers cancelling ("can_cancel"), polls its connection for the client's cancellation
// and, once one was accepted, asks the component to interrupt.
#include <chrono>
#include <optional>
#include <string>

#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/transaction_messages.h"
#include "net/json_reader.h"
#include "service/client_connection.h"

namespace kestrom {
namespace {

using std::chrono::milliseconds;

// How long the wait callback waits for the client's input.
inline constexpr milliseconds kPollWait{100};

// Resets a flag however the scope ends.
class FlagReset {
 public:
  explicit FlagReset(std::atomic<bool>& flag) : flag_(flag) {}
  ~FlagReset() { flag_ = false; }
  FlagReset(const FlagReset&) = delete;
  FlagReset& operator=(const FlagReset&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

void TDmSitef::SendCanCancel(bool value) {
  fPodeCancelar = value;
  SendToClient(CanCancelMessage(value));
}

void TDmSitef::ZuCliSiTefAguardaResp(const std::string& Arquivo, int32_t /*SegundosTimeOut*/,
                                     bool& Interromper) {
  if (ZuCliSiTef.GPAtual() == TZuCliSiTefTipo::gpCliSiTef && Arquivo == "23" && !fPodeCancelar &&
      fUltimaMsg != kRetireCartao) {
    SendCanCancel(true);
  }
  ClientConnection& connection = RequestConnection();
  if (!FProcessandoMsg && connection.IsOpen() && connection.WaitForInput(kPollWait)) {
    PollClientMessage();
  }
  if (fCancelado) {
    Interromper = true;
    fCancelado = false;
    fProcessando = false;
  }
}

void TDmSitef::PollClientMessage() {
  if (fCancelado) return;
  FlagReset processando(FProcessandoMsg);
  FlagReset aguardando(FAguardandoRespCanc);
  FProcessandoMsg = true;
  FAguardandoRespCanc = true;
  fLastContentReceived.clear();
  std::string text;
  RequestConnection().ReadMessage(text, kPollWait);
  const std::optional<JsonValue> message = ParseJson(text);
  if (!message || !message->IsObject()) return;
  if (GetFieldValue(*message, "type") == "cancellation") {
    if (fPodeCancelar) MarkCancelledByClient();
  } else {
    fLastContentReceived = text;
  }
}

void TDmSitef::ZuCliSiTefMudaEstadoResp(TZuCliSiTefRespEstado EstadoResp) {
  const bool aguardando = EstadoResp == TZuCliSiTefRespEstado::respAguardandoResposta;
  if (aguardando != fPodeCancelar) SendCanCancel(aguardando);
}

void TDmSitef::ZuCliSiTefMudaEstadoReq(TZuCliSiTefReqEstado /*EstadoReq*/) { fCancelado = false; }

void TDmSitef::ZuCliSiTefAntesCancelarTransacao(TZuCliSiTefResp& /*RespostaPendente*/) {
  fProcessando = false;
}

void TDmSitef::AfterMessage(ClientConnection& /*connection*/) { FProcessandoMsg = false; }

}  // namespace kestrom
