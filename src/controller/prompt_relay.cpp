// TDmSitef: the prompts of a running TEF request. Each component callback that needs the
// client sends one message on the request's connection and waits there for the answer.
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/transaction_messages.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "platform/types.h"
#include "service/client_connection.h"

namespace kestrom {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

inline constexpr int kDefaultPromptTimeoutSeconds = 120;

// Equal without regard to the case of the letters A to Z.
bool SameText(const std::string& a, const std::string& b) {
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
  return "";
}

// The client's answer of `type` in `text`, or nothing when `text` is empty, not a JSON object or
// an answer of another type. Throws the missing-field error when the object has no `type`.
std::optional<JsonValue> AnswerOfType(const std::string& text, const std::string& type) {
  if (text.empty()) return std::nullopt;
  std::optional<JsonValue> answer = ParseJson(text);
  if (!answer || !answer->IsObject() || GetFieldValue(*answer, "type") != type) {
    return std::nullopt;
  }
  return answer;
}

}  // namespace

void TDmSitef::SendToClient(const JsonValue& message) {
  RequestConnection().SendClientMessage(WriteJson(message));
}

std::string TDmSitef::GetClientResponse() {
  while (FAguardandoRespCanc) std::this_thread::sleep_for(milliseconds(1));
  ClientConnection& connection = RequestConnection();
  // The route of `text` when it is a JSON object; a missing route is answered with the
  // missing-field error and reads as empty.
  const auto route_of = [&connection](const std::string& text) -> std::string {
    const std::optional<JsonValue> message = ParseJson(text);
    if (!message || !message->IsObject()) return {};
    try {
      return GetFieldValue(*message, "route");
    } catch (const Exception& e) {
      SendErrorMessage(connection, e.what());
      return {};
    }
  };

  std::string text;
  std::string route;
  if (!fLastContentReceived.empty()) {
    text = std::exchange(fLastContentReceived, {});
    route = route_of(text);
  } else {
    int seconds =
        iniConfig.ReadInteger("sitef", "prompt_timeout_seconds", kDefaultPromptTimeoutSeconds);
    if (seconds <= 0) seconds = kDefaultPromptTimeoutSeconds;
    const auto deadline = steady_clock::now() + std::chrono::seconds(seconds);
    for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
      if (!connection.IsOpen()) throw Exception("Conexão com o cliente encerrada.");
      const bool read = connection.ReadMessage(
          text, std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1));
      if (!text.empty()) break;
      // An empty message or a close frame: nothing to answer with.
      if (read) std::this_thread::sleep_for(milliseconds(50));
    }
    if (text.empty()) {
      MarkCancelledByClient();
      fProcessando = false;
      GravaLog(kPromptTimeoutLog);
      return {};
    }
    route = route_of(text);
  }
  if (route == "/transaction") return text;
  if (route == "/transaction/cancel") CancelTransactionInProgress(text);
  return {};
}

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

bool TDmSitef::ConfirmCancellation() {
  SendToClient(DisplayMessage("question", kCancelQuestion, {kAnswerSim, kAnswerNao}));
  TModalResult code = mrNone;
  WaitQuestionResponse(code);
  if (code == mrNo || code == mrOk) {
    fCancelado = false;
    fCanceladoPeloCliente = false;
  }
  return fCancelado;
}

void TDmSitef::ZuCliSiTefExibeMenu(const std::string& Titulo,
                                   const std::vector<std::string>& Opcoes, int32_t& ItemSelecionado,
                                   bool& VoltarMenu) {
  SendToClient(MenuMessage(Titulo, Opcoes));
  WaitMenuResponse(Opcoes, ItemSelecionado, VoltarMenu);
}

void TDmSitef::WaitMenuResponse(const std::vector<std::string>& Opcoes, int32_t& ItemSelecionado,
                                bool& VoltarMenu) {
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
      MarkCancelledByClient();
    }
  }
  // A confirmed cancellation stops the dialogue here instead of going back a step.
  if (fCancelado && ConfirmCancellation()) {
    ItemSelecionado = -1;
    VoltarMenu = false;
  }
}

void TDmSitef::ZuCliSiTefObtemCampo(const std::string& Titulo, int32_t TamanhoMinimo,
                                    int32_t TamanhoMaximo, int32_t TipoCampo,
                                    TZuCliSiTefCliSiTefOperacaoCampo Operacao, AnsiString& Resposta,
                                    bool& Digitado, bool& VoltarMenu) {
  SendToClient(CollectMessage(Titulo, TamanhoMinimo, TamanhoMaximo, TipoCampo,
                              FieldOperationName(Operacao), VoltarMenu, Digitado));
  WaitCollectResponse(Resposta, VoltarMenu);
  // A confirmed cancellation stops the dialogue here instead of sending the field unanswered.
  if (fCancelado) {
    Digitado = false;
    VoltarMenu = false;
  }
}

void TDmSitef::WaitCollectResponse(AnsiString& Resposta, bool& VoltarMenu) {
  if (const std::optional<JsonValue> answer = AnswerOfType(GetClientResponse(), "collect")) {
    if (GetFieldValue(*answer, "typed") == "true") {
      Resposta = Utf8ToAnsi(GetFieldValue(*answer, "response"));
    } else if (GetFieldValue(*answer, "back_menu") == "true") {
      VoltarMenu = true;
    } else {
      MarkCancelledByClient();
    }
  }
  if (fCancelado) ConfirmCancellation();
}

void TDmSitef::ZuCliSiTefExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem,
                                  TModalResult& AModalResult) {
  try {
    ControlDisplayMessage(Mensagem, Operacao, AModalResult);
  } catch (const std::exception& e) {
    try {
      SendErrorMessage(RequestConnection(), e.what());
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
      if (pMessage == kSemConexaoSiTef) {
        fCancelado = true;
        fProcessando = false;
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
      fCancelado = true;
      SendToClient(DisplayMessage("confirmation", pMessage));
      WaitQuestionResponse(pModalResult);
      break;
  }
}

void TDmSitef::HighlightCopyCountdown(const std::string& pMessage) {
  fUltimaMsg = pMessage;
  const auto deadline = steady_clock::now() + milliseconds(3000);
  try {
    do {
      std::this_thread::sleep_for(milliseconds(500));
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      SendToClient(DisplayMessage("message", pMessage + " " + std::to_string(left.count() / 1000)));
    } while (steady_clock::now() <= deadline);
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
