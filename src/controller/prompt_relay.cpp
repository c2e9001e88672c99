// TDmSitef: the prompts of a running TEF request. Each component callback that needs the
// client sends one message on the request's channel and waits for the answer in its inbox.
#include <chrono>
#include <string>
#include <utility>

#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/transaction_messages.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom {
namespace {

using std::chrono::milliseconds;

// Used when the configured value is missing, zero, negative or refused as text.
inline constexpr int kDefaultPromptTimeoutSeconds = 120;

// Equal without regard to the case of the letters A to Z.
bool SameText(const std::string& a, const std::string& b) {
  // Only A to Z are folded; every other byte, accented letters included, must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The collect message's name of a field kind.
const char* FieldOperationName(TZuCliSiTefCliSiTefOperacaoCampo Operacao) {
  switch (Operacao) {
    case TZuCliSiTefCliSiTefOperacaoCampo::tcString:
      return "string";
    case TZuCliSiTefCliSiTefOperacaoCampo::tcCurrency:
      return "currency";
    case TZuCliSiTefCliSiTefOperacaoCampo::tcCMC7:
      return "cmc7";
    case TZuCliSiTefCliSiTefOperacaoCampo::tcBarCode:
      return "barcode";
    case TZuCliSiTefCliSiTefOperacaoCampo::tcSeguranca:
      return "segurança";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// The client's answer of `type` in `text`, or nothing when `text` is empty, not a JSON object or
// an answer of another type. Throws the missing-field error when the object has no `type`.
std::optional<JsonValue> AnswerOfType(const std::string& text, const std::string& type) {
  // Empty text is what GetClientResponse gives on a timeout, a cancel request or another route, so
  // nothing is parsed.
  if (text.empty()) return std::nullopt;
  std::optional<JsonValue> answer = ParseJson(text);
  if (!answer || !answer->IsObject() || GetFieldValue(*answer, "type") != type) {
    return std::nullopt;
  }
  return answer;
}

}  // namespace

void TDmSitef::SendToClient(const JsonValue& message) { Scope().channel.Send(WriteJson(message)); }

// A key that exists but gives no positive number is logged once per distinct text:
// fPromptTimeoutRefused holds the last refused text, so "abc" is logged at the first prompt and
// not again until the text changes.
int TDmSitef::PromptTimeoutSeconds() {
  static constexpr char kKey[] = "prompt_timeout_seconds";
  const int seconds = iniConfig.ReadInteger("sitef", kKey, 0);
  if (seconds > 0) return seconds;
  if (iniConfig.KeyExists("sitef", kKey)) {
    const std::string written = iniConfig.ReadString("sitef", kKey, "");
    if (written != fPromptTimeoutRefused) {
      fPromptTimeoutRefused = written;
      GravaLog(std::string("Valor inválido em sitef/") + kKey + ": \"" + written +
               "\"; usado o padrão " + std::to_string(kDefaultPromptTimeoutSeconds) + ".");
    }
  }
  return kDefaultPromptTimeoutSeconds;
}

// A kept message is used first; otherwise this waits for the client up to the timeout. A closed
// connection throws. A timeout while the connection is open counts as the client abandoning the
// prompt: the run is marked cancelled by the client, the busy state is released and the result is
// empty. A "/transaction" message comes back as text, a "/transaction/cancel" message is handled
// here while CliSiTef waits, and any other message gives empty.
std::string TDmSitef::GetClientResponse() {
  ClientChannel& channel = Scope().channel;
  PaymentRun* const run = Scope().run;
  std::string text;
  if (run != nullptr && run->HasKeptMessage()) {
    text = run->TakeKeptMessage();
  } else {
    std::optional<std::string> received = channel.Receive(
        FSteadyClock.Now() + std::chrono::seconds(PromptTimeoutSeconds()), FSteadyClock);
    if (!received) {
      // Tells a closed connection from a client that just did not answer in time.
      if (!channel.IsOpen()) throw Exception("Conexão com o cliente encerrada.");
      ApplyToRun(PaymentRunEvent::kCancelByClient);
      ReleaseBusy();
      GravaLog(kPromptTimeoutLog);
      return {};
    }
    text = std::move(*received);
  }

  // The route of `text` when it is a JSON object; a missing route is answered with the
  // missing-field error and reads as empty.
  std::string route;
  // Text that is not a JSON object leaves the route empty, so the result is empty.
  if (const std::optional<JsonValue> message = ParseJson(text); message && message->IsObject()) {
    try {
      route = GetFieldValue(*message, "route");
    } catch (const Exception& e) {
      SendErrorMessage(channel, e.what());
    }
  }
  if (route == "/transaction") return text;
  if (route == "/transaction/cancel") CancelTransactionInProgress(channel, text);
  return {};
}

// The code stays as it was when there is no answer, the type is neither confirmation nor question,
// or the response matches no known answer.
void TDmSitef::WaitQuestionResponse(TModalResult& code) {
  const std::string text = GetClientResponse();
  if (text.empty()) return;
  const std::optional<JsonValue> answer = ParseJson(text);
  if (!answer || !answer->IsObject()) return;
  const std::string type = GetFieldValue(*answer, "type");
  if (type == "confirmation") {
    code = mrNone;
  } else if (type == "question") {
    const std::string response = GetFieldValue(*answer, "response");
    if (response == kAnswerSim) {
      code = mrYes;
    } else if (response == kAnswerNao) {
      code = mrNo;
    } else if (response == kAnswerReimprimir) {
      code = mrOk;
    }
  }
}

// Answering No, or a reprint answer, withdraws the mark and returns false, since kWithdraw moves
// kCancelledByClient to kRunning. Yes keeps the mark. A timeout re-marks the run through
// GetClientResponse and leaves code at mrNone, so the result stays true.
bool TDmSitef::ConfirmCancellation() {
  SendToClient(DisplayMessage("question", kCancelQuestion, {kAnswerSim, kAnswerNao}));
  TModalResult code = mrNone;
  WaitQuestionResponse(code);
  if (code == mrNo || code == mrOk) ApplyToRun(PaymentRunEvent::kWithdraw);
  return Cancelled();
}

void TDmSitef::ZuCliSiTefExibeMenu(const std::string& Titulo,
                                   const std::vector<std::string>& Opcoes, int32_t& ItemSelecionado,
                                   bool& VoltarMenu) {
  SendToClient(MenuMessage(Titulo, Opcoes));
  WaitMenuResponse(Opcoes, ItemSelecionado, VoltarMenu);
}

void TDmSitef::WaitMenuResponse(const std::vector<std::string>& Opcoes, int32_t& ItemSelecionado,
                                bool& VoltarMenu) {
  // A response of "crédito" chooses the option "Crédito" only if the accented bytes match; no
  // match sets -1. An empty response is the client's cancellation, and back_menu is honoured too.
  if (const std::optional<JsonValue> answer = AnswerOfType(GetClientResponse(), "menu")) {
    const std::string response = Trim(GetFieldValue(*answer, "response"));
    if (!response.empty()) {
      ItemSelecionado = -1;
      for (size_t i = 0; i < Opcoes.size(); ++i) {
        if (SameText(Opcoes[i], response)) {
          ItemSelecionado = static_cast<int32_t>(i);
          break;
        }
      }
    } else {
      if (GetFieldValue(*answer, "back_menu") == "true") VoltarMenu = true;
      ApplyToRun(PaymentRunEvent::kCancelByClient);
    }
  }
  // A confirmed cancellation stops the dialogue here instead of going back a step.
  if (Cancelled() && ConfirmCancellation()) {
    ItemSelecionado = -1;
    VoltarMenu = false;
  }
}

void TDmSitef::ZuCliSiTefObtemCampo(const std::string& Titulo, int32_t TamanhoMinimo,
                                    int32_t TamanhoMaximo, int32_t TipoCampo,
                                    TZuCliSiTefCliSiTefOperacaoCampo Operacao, AnsiString& Resposta,
                                    bool& Digitado, bool& VoltarMenu) {
  // VoltarMenu and Digitado are sent with the values CliSiTef passed in, before the answer sets
  // them.
  SendToClient(CollectMessage(Titulo, TamanhoMinimo, TamanhoMaximo, TipoCampo,
                              FieldOperationName(Operacao), VoltarMenu, Digitado));
  WaitCollectResponse(Resposta, VoltarMenu);
  // A confirmed cancellation stops the dialogue here instead of sending the field unanswered.
  if (Cancelled()) {
    Digitado = false;
    VoltarMenu = false;
  }
}

void TDmSitef::WaitCollectResponse(AnsiString& Resposta, bool& VoltarMenu) {
  if (const std::optional<JsonValue> answer = AnswerOfType(GetClientResponse(), "collect")) {
    // "typed" and "back_menu" must be the exact text "true". The typed response is converted from
    // UTF-8 to ANSI for CliSiTef, and a collect answer that is neither typed nor backing out is a
    // cancellation.
    if (GetFieldValue(*answer, "typed") == "true") {
      Resposta = Utf8ToAnsi(GetFieldValue(*answer, "response"));
    } else if (GetFieldValue(*answer, "back_menu") == "true") {
      VoltarMenu = true;
    } else {
      ApplyToRun(PaymentRunEvent::kCancelByClient);
    }
  }
  if (Cancelled()) ConfirmCancellation();
}

void TDmSitef::ZuCliSiTefExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem,
                                  TModalResult& AModalResult) {
  // A failure is shown to the client as an error, and a failure to send that is swallowed, so the
  // callback always returns to the component.
  try {
    ControlDisplayMessage(Mensagem, Operacao, AModalResult);
  } catch (const std::exception& e) {
    try {
      SendErrorMessage(Scope().channel, e.what());
    } catch (const std::exception&) {
      // The client is gone; the component goes on all the same.
    }
  }
}

void TDmSitef::ControlDisplayMessage(const std::string& pMessage,
                                     TZuCliSiTefOperacaoMensagem pOperation,
                                     TModalResult& pModalResult) {
  using enum TZuCliSiTefOperacaoMensagem;
  switch (pOperation) {
    case opmOK:
      SendToClient(DisplayMessage("confirmation", pMessage, {"Ok"}));
      WaitQuestionResponse(pModalResult);
      // Only this exact text cancels the run and releases the busy state after the client
      // confirms.
      if (pMessage == kSemConexaoSiTef) {
        ApplyToRun(PaymentRunEvent::kCancel);
        ReleaseBusy();
      }
      break;
    case opmYesNo:
      SendToClient(DisplayMessage("question", pMessage, {kAnswerSim, kAnswerNao}));
      WaitQuestionResponse(pModalResult);
      break;
    case opmYesNoCustom:
      SendToClient(
          DisplayMessage("question", pMessage, {kAnswerSim, kAnswerNao, kAnswerReimprimir}));
      WaitQuestionResponse(pModalResult);
      break;
    case opmExibirMsgOperador:
    case opmRemoverMsgOperador:
    case opmExibirMsgCliente:
    case opmQRCode:
      SendToClient(DisplayMessage("message", pMessage));
      break;
    case opmRemoverMsgCliente:
      break;
    case opmDestaqueVia:
      HighlightCopyCountdown(pMessage);
      break;
    case opmExcept:
      // The run is marked cancelled before the message is shown, so a cancel request that arrives
      // during the wait finds it already cancelled.
      ApplyToRun(PaymentRunEvent::kCancel);
      SendToClient(DisplayMessage("confirmation", pMessage));
      WaitQuestionResponse(pModalResult);
      break;
  }
}

// Every 500 ms this resends the message with the whole seconds left until about 3 s have passed.
// The first send shows "2" (2500 ms left), and the last ones show "0", because integer division
// truncates a remainder under a second, negative ones included. The plain message is sent last,
// and it is also sent before any exception is rethrown.
void TDmSitef::HighlightCopyCountdown(const std::string& pMessage) {
  fUltimaMsg = pMessage;
  const auto deadline = FSteadyClock.Now() + milliseconds(3000);
  try {
    do {
      FSteadyClock.SleepUntil(FSteadyClock.Now() + milliseconds(500));
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - FSteadyClock.Now());
      SendToClient(DisplayMessage("message", pMessage + " " + std::to_string(left.count() / 1000)));
    } while (FSteadyClock.Now() <= deadline);
  } catch (...) {
    SendToClient(DisplayMessage("message", pMessage));
    throw;
  }
  SendToClient(DisplayMessage("message", pMessage));
}

void TDmSitef::ZuCliSiTefExibeQRCode(const std::string& QRCode) {
  SendToClient(QrCodeMessage(QRCode));
}

}  // namespace kestrom
