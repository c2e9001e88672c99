// TDmSitef: the result of a TEF request. Each receipt copy the component prints becomes a
// "receipt" message; the confirmed responses become the "result" message, registered with the
// backend before it is sent. There is no fiscal printer: its queries get fixed answers.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "clisitef/zu_clisitef_clisitef.h"
#include "controller/backend_callback.h"
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/session_start.h"
#include "controller/token_key.h"
#include "controller/transaction_messages.h"
#include "controller/transaction_values.h"
#include "net/json_writer.h"

namespace kestrom {
namespace {

// The local date-time `value` in UTC as yyyy-mm-ddThh:nn:ssZ. Throws Exception for a local time
// the zone skips.
std::string FormatUTCSeconds(TDateTime value) {
  return FormatUTCDateTime(value).substr(0, 19) + "Z";
}

JsonValue ReceiptCopies(const TZuCliSiTefResp& Resp) {
  JsonValue copies = JsonValue::Array();
  const auto add = [&copies](int32_t number, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    JsonValue copy = JsonValue::Object();
    copy.Add("copy_number", number);
    JsonValue data = JsonValue::Array();
    for (const std::string& line : lines) data.Append(line);
    copy.Add("data", std::move(data));
    copies.Append(std::move(copy));
  };
  add(1, Resp.ImagemComprovante1aVia());
  add(2, Resp.ImagemComprovante2aVia());
  return copies;
}

}  // namespace

JsonValue TDmSitef::BuildTransactionItem(const TZuCliSiTefResp& Resp) const {
  const std::string date_time = FormatUTCSeconds(Resp.DataHoraTransacaoHost());
  const TSession& session = Scope().session;
  JsonValue item = JsonValue::Object();
  item.Add("sale_id", session.fVenda_Id);
  if (Resp.IndiceFPG_ECF() == "113" || Resp.IndiceFPG_ECF() == "114") {
    item.Add("operation", "reprint");
  } else {
    if (ZuCliSiTef.TEFCliSiTef().CancelandoTransacaoTEF()) {
      item.Add("operation", "cancellation");
      item.Add("operator", Resp.Rede());
      item.Add("canceled_nsu", Scope().run != nullptr ? Scope().run->Nsu() : std::string());
    } else if (Resp.Debito() || Resp.Credito()) {
      item.Add("operation", Resp.Debito() ? "debit" : "credit");
      item.Add("card_number", Resp.NumeroCartao());
      item.Add("operator", Resp.Rede());
    } else {
      item.Add("operation", "pix");
      item.Add("operator", Resp.Rede());
    }
    item.Add("payer_name", session.fPayerName);
    item.Add("institution", Resp.Instituicao());
    item.Add("payment_method_code", Resp.ModalidadePagto());
    item.Add("payment_method_description", Resp.ModalidadePagtoDescrita());
    item.Add("hash", Resp.CodigoHASH());
    item.Add("nsu_code", Resp.NSUComprovante());
    item.Add("authorization_code", Resp.CodigoAutorizacaoTransacao());
    item.Add("establishment_code", Resp.CodigoAutorizacaoTransacao());
    item.Add("number_of_installments", Resp.QtdParcelas());
    item.Add("transaction_value", AmountNumber(Resp.ValorTotal()));
    item.Add("transaction_date_time", date_time);
    item.Add("gateway", "Software Express");
  }
  item.Add("receipt", ReceiptCopies(Resp));
  return item;
}

void TDmSitef::ZuCliSiTefDepoisConfirmarTransacoes(
    TZuCliSiTefRespostasPendentes& RespostasPendentes) {
  JsonValue result;
  if (RespostasPendentes.Count() == 0) {
    if (Cancelled()) {
      SendResult(Scope().run != nullptr ? Scope().run->JournalId() : 0,
                 ResultMessage("unauthorized", kResultNotDone));
      return;
    }
    ZuCliSiTef.ConfirmarTransacao(false, std::to_string(Scope().session.fVenda_Id));
    result = ResultMessage("canceled", kResultNotDone);
  } else {
    // These transactions are confirmed with CliSiTef already: a cancellation that came after
    // the dialogue could still stop them is not carried out, and the payment is reported.
    ApplyToRun(PaymentRunEvent::kClear);
    result = ResultMessage("approved", kResultApproved);
  }
  const int64_t operation =
      ReportedOperation(RespostasPendentes.Count() > 0 ? &RespostasPendentes.Objects(0) : nullptr);
  JsonValue transaction_data = JsonValue::Array();
  while (RespostasPendentes.Count() > 0) {
    transaction_data.Append(BuildTransactionItem(RespostasPendentes.Objects(0)));
    RespostasPendentes.Delete(0);
  }
  const bool registrar = !transaction_data.items().empty();
  result.Add("transaction_data", std::move(transaction_data));
  PaymentRun* const run = Scope().run;
  if (run != nullptr) run->SetReported();
  if (registrar) RegisterTransaction(result, operation);
  if (run != nullptr) run->ClearNsu();
  // Reported: free before the client hears it, so that its next request finds it free.
  ReleaseBusy();
  SendResult(operation, result);
}

BackendCallbackContext TDmSitef::CallbackContext(std::string& callback_url) {
  return {
      .callback_url = callback_url,
      .token_key = TokenKey(iniConfig),
      .log = [this](const std::string& line) { GravaLog(line); },
      .send_error_reply = [](const std::string&) {},
      .trust = CallbackTrust(iniConfig, FBaseDir),
      .idempotency_key = {},
  };
}

void TDmSitef::RegisterTransaction(JsonValue& Result, int64_t operation) {
  TSession& session = Scope().session;
  BackendCallbackContext context = CallbackContext(session.fCallbackURL);
  context.empresa_id = session.fEmpresa_Id;
  context.send_error_reply = [this](const std::string& message) {
    SendErrorMessage(Scope().channel, message);
  };
  std::optional<JournalEntry> entry;
  if (operation != 0) {
    // Owed before it is posted, so that a crash during the post leaves it to the outbox; not
    // due before this post has had its time.
    const auto post_time =
        std::chrono::duration_cast<std::chrono::seconds>(context.timeout).count();
    if (FJournal.SchedulePost(operation, static_cast<int>(post_time) + FOutbox.RetrySeconds())) {
      entry = FJournal.Find(operation);
    }
  }
  if (entry) context.idempotency_key = entry->post_key;
  const PostReport report = kestrom::RegisterTransaction(Result, context);
  if (!entry) return;
  switch (report.outcome) {
    case PostOutcome::kAccepted:
      FJournal.MarkPostDelivered(operation);
      break;
    case PostOutcome::kRetry:
      FJournal.MarkPostPending(operation, report.detail, FOutbox.RetrySeconds());
      FOutbox.Wake();
      break;
    case PostOutcome::kRefused:
      FJournal.MarkPostFailed(operation, report.detail);
      break;
  }
}

void TDmSitef::ZuCliSiTefComandaECFImprimeVia(TZuCliSiTefTipoRelatorio /*TipoRelatorio*/,
                                              int32_t Via,
                                              const std::vector<std::string>& ImagemComprovante,
                                              int32_t& RetornoECF) {
  if (Via == 1) RecordApproval();
  try {
    SendToClient(ReceiptMessage(Via, ImagemComprovante));
  } catch (const std::exception&) {
    // Not reported to the component as such; a channel that failed is closed by now.
  }
  RetornoECF = Scope().channel.IsOpen() ? 1 : 0;
}

void TDmSitef::ZuCliSiTefInfoECF(TZuCliSiTefInfoECF Operacao, std::string& RetornoECF) {
  if (Operacao != TZuCliSiTefInfoECF::ineEstadoECF) {
    RetornoECF =
        FormatWholeAmount(Scope().run != nullptr ? Scope().run->Request().value : Currency());
    return;
  }
  const TZuCliSiTefClass* atual = ZuCliSiTef.TEF();
  const TZuCliSiTefTipo tipo = ZuCliSiTef.GPAtual();
  const bool naoInicializado = atual == nullptr || !atual->Inicializado();
  RetornoECF = naoInicializado &&
                       (tipo == TZuCliSiTefTipo::gpCliSiTef || tipo == TZuCliSiTefTipo::gpVeSPague)
                   ? 'R'
                   : 'L';
}

}  // namespace kestrom
