// TDmSitef: the payment journal. Every operation run with the payment component is recorded
// there as it goes, before the step that depends on it: its start, its approval, the result sent
// to the client and whether the backend has it. A repeated request with the same idempotency key
// and "/transaction/status" are answered from it, and the backend outbox posts again from it
// what the backend did not take.
#include <optional>
#include <string>

#include "clisitef/zu_clisitef_resp.h"
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/operation_log.h"
#include "controller/transaction_messages.h"
#include "controller/transaction_values.h"
#include "net/json_writer.h"
#include "platform/cp1252.h"
#include "platform/datetime.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// The CliSiTef function of the administrative menu.
constexpr int32_t kAdministrativeMenuFunction = 110;

JournalOperation OperationOf(const PaymentRequest& request) {
  switch (request.kind) {
    case RequestKind::kCancellation:
      return JournalOperation::kCancellation;
    case RequestKind::kReprint:
      return JournalOperation::kReprint;
    case RequestKind::kTransaction:
      break;
  }
  return request.operation == kAdministrativeMenuFunction ? JournalOperation::kAdministrative
                                                          : JournalOperation::kTransaction;
}

// A payment of `session`'s sale, company and callback URL; the caller fills in the rest.
NewOperation SessionOperation(const TSession& session) {
  return {.session_uuid = session.FSession_UUID,
          .sale_id = session.fVenda_Id,
          .company_id = session.fEmpresa_Id,
          .callback_url = session.fCallbackURL,
          .value = {},
          .idempotency_key = {}};
}

// The state a result message reports: its `status` "approved" (confirmed with CliSiTef already),
// "canceled" or "unauthorized".
JournalState StateOfResult(const JsonValue& result) {
  const JsonValue* status = result.Find("status");
  const std::string text = status != nullptr && status->IsString() ? status->text() : "";
  if (text == "approved") return JournalState::kConfirmed;
  if (text == "canceled") return JournalState::kCancelled;
  return JournalState::kDeclined;
}

// The fiscal document the request of `resp` gave CliSiTef.
FiscalDocument FiscalDocumentOf(TZuCliSiTefResp& resp) {
  TZuCliSiTefArquivo& content = resp.Conteudo();
  return {
      .number = resp.DocumentoVinculado(),
      .date = AnsiToUtf8(
          Trim(content.LeInformacao(kIdentificacaoAutomacao, kSeqDataFiscal).AsString())),
      .time = AnsiToUtf8(
          Trim(content.LeInformacao(kIdentificacaoAutomacao, kSeqHoraFiscal).AsString())),
  };
}

// The local day named by `text` (yyyy-mm-dd).
std::optional<TDateTime> ReadDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      !AllDigits(text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2))) {
    return std::nullopt;
  }
  TDateTime day;
  if (!TDateTime::TryFromParts({.year = std::stoi(text.substr(0, 4)),
                                .month = std::stoi(text.substr(5, 2)),
                                .day = std::stoi(text.substr(8, 2))},
                               day)) {
    return std::nullopt;
  }
  return day;
}

// One operation of the day list, for the store's end-of-day check.
JsonValue HistoryItem(const JournalEntry& entry) {
  JsonValue item = JsonValue::Object();
  item.Add("time", FormatDateTime("hh:nn:ss", TDateTime::FromUnixMillisUtc(entry.created_unix_ms)));
  item.Add("sale_id", entry.sale_id);
  item.Add("operation", std::string(Name(entry.operation)));
  item.Add("function", entry.function_code);
  item.Add("value", AmountNumber(entry.value));
  item.Add("nsu", entry.nsu);
  item.Add("state", std::string(Name(entry.state)));
  item.Add("backend", std::string(Name(entry.post_state)));
  item.Add("backend_attempts", entry.post_attempts);
  return item;
}

}  // namespace

PaymentJournal::LogFunction TDmSitef::JournalLog() {
  return [this](const std::string& line) { GravaLog(line); };
}

void TDmSitef::AnswerRepeatedRequest(ClientChannel& channel, const JournalEntry& earlier,
                                     const PaymentRequest& request, const TSession& session) {
  const std::shared_ptr<PaymentRun> active = ActiveRun();
  if (earlier.company_id != session.fEmpresa_Id || earlier.sale_id != session.fVenda_Id ||
      earlier.operation != OperationOf(request) || earlier.value != request.value) {
    SendErrorMessage(channel, kIdempotencyKeyReusedMessage);
  } else if (active != nullptr && active->JournalId() == earlier.id) {
    SendErrorMessage(channel, kTefBusyMessage);
  } else if (earlier.result_json) {
    GravaLog("Solicitação repetida (idempotency_key " + *request.idempotency_key +
             "): resultado da operação " + std::to_string(earlier.id) + " reenviado.");
    channel.Send(*earlier.result_json);
  } else if (earlier.state == JournalState::kFailed) {
    SendErrorMessage(channel, kIdempotencyKeyFailedMessage);
  } else {
    SendErrorMessage(channel, kIdempotencyKeyUnknownMessage);
  }
}

bool TDmSitef::RecordRunStart(PaymentRun& run) {
  const PaymentRequest& request = run.Request();
  const TSession& session = run.Session();
  NewOperation operation = SessionOperation(session);
  operation.operation = OperationOf(request);
  operation.function_code = request.operation;
  operation.value = request.value;
  operation.idempotency_key = request.idempotency_key;
  const std::optional<PaymentJournal::Created> created = FJournal.Create(operation);
  if (!created) return true;  // logged by the journal; the payment goes on without it
  if (created->existed) {
    // Another request with the same key got there first.
    AnswerRepeatedRequest(run.Channel(), created->entry, request, session);
    return false;
  }
  run.SetJournalId(created->entry.id);
  return true;
}

int64_t TDmSitef::ReportedOperation(TZuCliSiTefResp* first) {
  PaymentRun* const run = Scope().run;
  int64_t id = run != nullptr ? run->JournalId() : 0;
  if (id == 0) {
    // A payment CliSiTef's initialisation recovered: the operation an earlier run left without
    // an outcome, or a new record when the journal has none.
    if (const std::optional<JournalEntry> unfinished = FJournal.LatestUnfinished()) {
      id = unfinished->id;
    } else {
      NewOperation operation = SessionOperation(Scope().session);
      if (first != nullptr) operation.value = first->ValorTotal();
      const std::optional<PaymentJournal::Created> created = FJournal.Create(operation);
      if (!created) return 0;
      id = created->entry.id;
    }
  }
  if (first != nullptr) {
    FJournal.SetFiscalDocument(id, FiscalDocumentOf(*first));
    FJournal.SetNsu(id, first->NSU());
  }
  return id;
}

void TDmSitef::RecordApproval() {
  if (Scope().run == nullptr || Scope().run->JournalId() == 0) return;
  FJournal.SetState(Scope().run->JournalId(), JournalState::kApproved);
}

void TDmSitef::RecordUndo() {
  const int64_t running = Scope().run != nullptr ? Scope().run->JournalId() : 0;
  if (running != 0) {
    FJournal.SetState(running, JournalState::kUndone);
  } else if (const std::optional<JournalEntry> unfinished = FJournal.LatestUnfinished()) {
    FJournal.SetState(unfinished->id, JournalState::kUndone);
  }
}

void TDmSitef::RecordFailure() {
  PaymentRun* const run = Scope().run;
  if (run != nullptr && run->JournalId() != 0 && !run->Reported()) {
    FJournal.SetState(run->JournalId(), JournalState::kFailed);
  }
}

void TDmSitef::SendResult(int64_t operation, const JsonValue& result) {
  const std::string text = WriteJson(result);
  if (operation != 0) FJournal.SetResult(operation, StateOfResult(result), text);
  const PaymentRun* const run = Scope().run;
  GravaLog(OperationEndLogLine(Scope().session.fVenda_Id,
                               run != nullptr ? &run->Request() : nullptr, result));
  Scope().channel.Send(text);
}

void TDmSitef::TransactionStatus(const RequestContext& context) {
  ClientChannel& channel = *context.channel;
  const JsonValue& message = context.message;
  if (GetFieldValue(message, "type") != "status") {
    SendErrorMessage(channel, kStatusTypeInvalidMessage);
    return;
  }
  const TSession& session = *context.session;
  std::optional<JournalEntry> entry;
  if (message.Find("idempotency_key") != nullptr) {
    entry = FJournal.FindByIdempotencyKey(GetFieldValue(message, "idempotency_key"));
  } else {
    entry =
        FJournal.LatestBySaleId(session.fEmpresa_Id, StrToInt(GetFieldValue(message, "sale_id")));
  }
  // Another company's operations are not this session's to see.
  if (entry && entry->company_id != session.fEmpresa_Id) entry.reset();
  const std::shared_ptr<PaymentRun> active = ActiveRun();
  if (entry && active != nullptr && active->JournalId() == entry->id) {
    channel.Send(WriteJson(TransactionStatusMessage("running")));
  } else if (entry && entry->result_json) {
    channel.Send(*entry->result_json);
  } else {
    channel.Send(WriteJson(TransactionStatusMessage("unknown")));
  }
}

void TDmSitef::TransactionHistory(const RequestContext& context) {
  ClientChannel& channel = *context.channel;
  const JsonValue& message = context.message;
  if (GetFieldValue(message, "type") != "history") {
    SendErrorMessage(channel, kHistoryTypeInvalidMessage);
    return;
  }
  std::optional<TDateTime> day = Now();
  if (message.Find("date") != nullptr) day = ReadDay(GetFieldValue(message, "date"));
  if (!day) {
    SendErrorMessage(channel, kHistoryDateInvalidMessage);
    return;
  }
  JsonValue operations = JsonValue::Array();
  for (const JournalEntry& entry : FJournal.DayList(*day)) {
    // Another company's operations are not this session's to see.
    if (entry.company_id == context.session->fEmpresa_Id) operations.Append(HistoryItem(entry));
  }
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "transaction_history");
  reply.Add("date", FormatDateTime("yyyy-mm-dd", *day));
  reply.Add("operations", std::move(operations));
  channel.Send(WriteJson(reply));
}

}  // namespace kestrom
