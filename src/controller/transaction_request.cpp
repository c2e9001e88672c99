// TDmSitef: the "/transaction" handler, which runs a payment, a cancellation or a reprint with
// the payment component, and the "/transaction/cancel" handler.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "clisitef/zu_clisitef_clisitef.h"
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/transaction_messages.h"
#include "controller/transaction_values.h"
#include "platform/text.h"
#include "platform/types.h"
#include "service/client_connection.h"

namespace kestrom {
namespace {

enum class RequestKind { kTransaction, kCancellation, kReprint };

// A checked "/transaction" request.
struct TransactionRequest {
  RequestKind kind = RequestKind::kTransaction;
  int32_t operation = 0;
  std::string payer_name;
  std::string cancellation_nsu;
  TDateTime transaction_date;
  std::optional<int32_t> sale_id;
  Currency value;
  int32_t installments = 0;
};

// `value` in decimal with at least two digits: 0 gives 00, 3 gives 03, 12 gives 12.
std::string TwoDigits(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%02lld", value < 0 ? "-" : "", std::llabs(value));
  return text;
}

// The request in `message`, or nothing after the error reply for its first fault. Missing
// fields and values that do not convert throw, for the router's error reply.
std::optional<TransactionRequest> ReadRequest(ClientConnection& connection,
                                              const JsonValue& message, const std::string& type) {
  TransactionRequest request;
  if (type == "cancellation") {
    request.kind = RequestKind::kCancellation;
  } else if (type == "reprint") {
    request.kind = RequestKind::kReprint;
  } else if (type != "transaction") {
    SendErrorMessage(connection, "O campo type diferente de transaction");
    return std::nullopt;
  }
  request.operation = StrToInt(GetFieldValue(message, "operation"));
  if (request.kind == RequestKind::kTransaction) {
    request.payer_name = GetFieldValue(message, "payer_name");
  }
  if (request.kind == RequestKind::kCancellation) {
    request.cancellation_nsu = GetFieldValue(message, "cancellation_nsu");
    if (Trim(request.cancellation_nsu).empty()) {
      SendErrorMessage(connection, "O campo \"cancellation_nsu\" não foi preenchido.");
      return std::nullopt;
    }
    const std::string date = GetFieldValue(message, "transaction_date");
    if (Trim(date).empty()) {
      SendErrorMessage(connection, "O campo \"transaction_date\" não foi preenchido.");
      return std::nullopt;
    }
    const std::optional<TDateTime> read = StrToDateTimeRegional(ConvertTransactionDate(date));
    if (!read) {
      SendErrorMessage(connection, "O campo \"transaction_date\" não foi preenchido corretamente.");
      return std::nullopt;
    }
    request.transaction_date = *read;
  }
  if (request.kind != RequestKind::kReprint) {
    if (message.Find("sale_id") != nullptr) {
      request.sale_id = StrToInt(GetFieldValue(message, "sale_id"));
    }
    if (message.Find("transaction_value") != nullptr) {
      request.value = StrToCurr(GetFieldValue(message, "transaction_value"));
    }
    if (message.Find("number_of_installments") != nullptr) {
      request.installments = StrToInt(GetFieldValue(message, "number_of_installments"));
    }
  }
  return request;
}

}  // namespace

void TDmSitef::StartTransaction(ClientConnection& connection, const std::string& pContent,
                                const std::optional<TSession>& /*pSession*/) {
  const JsonValue message = ParseMessageObject(pContent);
  const std::string type = GetFieldValue(message, "type");
  if (type == "confirmation") return;
  const std::optional<TransactionRequest> request = ReadRequest(connection, message, type);
  if (!request) return;

  // Another request is running: this one is dropped. Tested before the lock, which the running
  // request holds; a request that passes here while another still ends waits for it.
  if (fProcessando) return;
  ComponentAccess access(*this, connection);

  fNsuCancelamento.clear();
  fOperacao = request->operation;
  if (request->kind == RequestKind::kTransaction) fPayerName = request->payer_name;
  if (request->kind == RequestKind::kCancellation) fNsuCancelamento = request->cancellation_nsu;
  if (request->kind != RequestKind::kReprint) {
    if (request->sale_id) fVenda_Id = *request->sale_id;
    fValorTransacao = request->value;
    fQtdParcelas = request->installments;
  }

  try {
    InicializarSeNecessario();
    if (!ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
      SendErrorMessage(connection, "SiTef não inicializado.");
      fProcessando = false;
      return;
    }
    fConcluido = false;
    fPodeCancelar = false;
    fCancelado = false;
    fCanceladoPeloCliente = false;
    // A message kept by a poll of an earlier request is no answer to this one's prompts.
    fLastContentReceived.clear();
    fProcessando = true;

    TZuCliSiTefCliSiTef& tef = ZuCliSiTef.TEFCliSiTef();
    tef.SetOperacaoCRT(fOperacao);
    tef.SetCancelandoTransacaoTEF(false);
    switch (request->kind) {
      case RequestKind::kTransaction:
        ZuCliSiTef.RespostasPendentes().Clear();
        ZuCliSiTef.RespostasPendentes().SetValorDinheiro(fValorTransacao);
        ZuCliSiTef.RespostasPendentes().SetValorTotalAPagar(fValorTransacao);
        ZuCliSiTef.CRT(fValorTransacao, "02", std::to_string(fVenda_Id), 0, "", "", "",
                       TwoDigits(fQtdParcelas));
        break;
      case RequestKind::kCancellation:
        tef.SetCancelandoTransacaoNSU(fNsuCancelamento);
        tef.SetCancelandoTransacaoDATA(request->transaction_date);
        tef.SetCancelandoTransacaoVALOR(fValorTransacao);
        tef.SetCancelandoTransacaoTEF(true);
        ZuCliSiTef.CRT(fValorTransacao, "02", std::to_string(fVenda_Id), 0, "", "", "",
                       TwoDigits(fQtdParcelas));
        break;
      case RequestKind::kReprint:
        ZuCliSiTef.CRT(Currency::FromCents(100), std::to_string(fOperacao), "0", 0, "", "", "",
                       "0");
        break;
    }

    if (fCancelado || !fConcluido) {
      if (ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
        ZuCliSiTef.CancelarTransacoesPendentes();
      }
      SendToClient(
          ResultMessage(fCanceladoPeloCliente ? "canceled" : "unauthorized", kResultNotDone));
    }
    fProcessando = false;
  } catch (const std::exception& e) {
    fProcessando = false;
    SendErrorMessage(connection, e.what());
  }
}

void TDmSitef::MarkCancelledByClient() {
  fCancelado = true;
  fCanceladoPeloCliente = true;
}

void TDmSitef::CancelTransactionInProgress(const std::string& pContent) {
  if (GetFieldValue(ParseMessageObject(pContent), "type") != "cancellation") return;
  GravaLog(kCancelEnteredLog);
  if (fPodeCancelar) {
    MarkCancelledByClient();
    GravaLog(kCancelAcceptedLog);
  } else {
    GravaLog(kCancelRefusedLog);
  }
}

}  // namespace kestrom
