// TDmSitef: the "/transaction" handler, which runs a payment, a cancellation or a reprint with
// the payment component, and the "/transaction/cancel" handler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "clisitef/zu_clisitef_clisitef.h"
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/operation_log.h"
#include "controller/transaction_messages.h"
#include "controller/transaction_values.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// `value` in decimal with at least two digits: 0 gives 00, 3 gives 03, 12 gives 12.
std::string TwoDigits(int32_t value) {
  char text[16];
  // llabs works on the value widened to long long, so even the most negative int32 has a
  // magnitude. %02 pads to two digits: 7 gives 07, -7 gives -07 and 123 gives 123.
  std::snprintf(text, sizeof text, "%s%02lld", value < 0 ? "-" : "", std::llabs(value));
  return text;
}

// The request in `message`, or nothing after the error reply for its first fault. Missing
// fields and values that do not convert throw, for the router's error reply.
std::optional<PaymentRequest> ReadRequest(ClientChannel& channel, const JsonValue& message,
                                          const std::string& type) {
  PaymentRequest request;
  // Only cancellation and reprint set the kind. "transaction" keeps the default kind, and any
  // other type is refused with a single error reply.
  if (type == "cancellation") {
    request.kind = RequestKind::kCancellation;
  } else if (type == "reprint") {
    request.kind = RequestKind::kReprint;
  } else if (type != "transaction") {
    SendErrorMessage(channel, kTransactionTypeInvalidMessage);
    return std::nullopt;
  }
  // operation is required for every kind; a missing or non-numeric value throws out of this
  // function.
  request.operation = StrToInt(GetFieldValue(message, "operation"));
  if (request.kind == RequestKind::kTransaction) {
    request.payer_name = GetFieldValue(message, "payer_name");
  }
  if (request.kind == RequestKind::kCancellation) {
    request.cancellation_nsu = GetFieldValue(message, "cancellation_nsu");
    // Blank text counts as missing, so an NSU of only spaces is refused just like an empty one.
    if (Trim(request.cancellation_nsu).empty()) {
      SendErrorMessage(channel, kCancellationNsuMissingMessage);
      return std::nullopt;
    }
    const std::string date = GetFieldValue(message, "transaction_date");
    if (Trim(date).empty()) {
      SendErrorMessage(channel, kTransactionDateMissingMessage);
      return std::nullopt;
    }
    const std::optional<TDateTime> read = ConvertTransactionDate(date);
    if (!read) {
      SendErrorMessage(channel, kTransactionDateInvalidMessage);
      return std::nullopt;
    }
    request.transaction_date = *read;
  }
  if (message.Find("idempotency_key") != nullptr) {
    std::string key = GetFieldValue(message, "idempotency_key");
    // Only printable ASCII from 0x21 to 0x7E passes. Spaces, control bytes and bytes of 0x80 and
    // above all fail, whether char is signed or not. The key must also be 1 to 255 characters
    // long.
    const bool visible =
        std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (key.empty() || key.size() > 255 || !visible) {
      SendErrorMessage(channel, kIdempotencyKeyInvalidMessage);
      return std::nullopt;
    }
    request.idempotency_key = std::move(key);
  }
  // A reprint keeps the defaults for sale, value and installments, even when the message carries
  // them.
  if (request.kind != RequestKind::kReprint) {
    if (message.Find("sale_id") != nullptr) {
      request.sale_id = StrToInt(GetFieldValue(message, "sale_id"));
    }
    if (const JsonValue* value = message.Find("transaction_value")) {
      request.value = ReadAmount(*value);
    }
    if (message.Find("number_of_installments") != nullptr) {
      request.installments = StrToInt(GetFieldValue(message, "number_of_installments"));
    }
  }
  return request;
}

}  // namespace

void TDmSitef::StartTransaction(const RequestContext& context) {
  const std::string type = GetFieldValue(context.message, "type");
  // A confirmation message gets no reply and changes nothing.
  if (type == "confirmation") return;
  std::optional<PaymentRequest> request = ReadRequest(*context.channel, context.message, type);
  if (!request) return;

  // The run's values: its session's, with the request's sale for this run only and, for a
  // payment, its payer, which the session keeps for its later cancellations and reprints.
  TSession session = *context.session;
  if (request->sale_id) session.fVenda_Id = *request->sale_id;
  if (request->kind == RequestKind::kTransaction) session.fPayerName = request->payer_name;

  // A key already in the journal is answered from the earlier entry. The component is not held and
  // no run starts, so a retried request is not carried out a second time.
  if (request->idempotency_key) {
    if (const std::optional<JournalEntry> earlier =
            FJournal.FindByIdempotencyKey(*request->idempotency_key)) {
      AnswerRepeatedRequest(*context.channel, *earlier, *request, session);
      return;
    }
  }

  // A zero ticket means another request holds the component, and HoldComponent has already sent
  // the busy reply.
  const uint64_t busy = HoldComponent(*context.channel);
  if (busy == 0) return;
  if (request->kind == RequestKind::kTransaction) {
    // The registry's payer changes only after the hold succeeds, so a request refused as busy
    // leaves the session's payer as it was.
    FSessionList.SetPayerName(session.FSession_UUID, request->payer_name);
  }
  auto run =
      std::make_shared<PaymentRun>(std::move(*request), std::move(session), context.channel, busy);
  PostTask(context.channel, [this, run] { RunPayment(run); });
}

void TDmSitef::RunPayment(const std::shared_ptr<PaymentRun>& payment) {
  PaymentRun& run = *payment;
  ClientChannel& channel = run.Channel();
  const PaymentRequest& request = run.Request();
  // While the library works, the component callbacks see this channel, the run's session and the
  // run through the bound scope.
  ComponentScope scope{.channel = channel, .session = run.Session(), .run = &run};
  ScopeBinding binding(*this, scope);
  // However the run ends: over, no longer the active run, the component no longer busy.
  struct Ending {
    TDmSitef& dm;
    PaymentRun& run;
    // Runs on every exit from RunPayment, including after the catch block. The run gets its finish
    // event, stops being the active run, and its ticket is released.
    ~Ending() {
      run.Apply(PaymentRunEvent::kFinish);
      dm.SetActiveRun(nullptr);
      dm.FBusy.Release(run.BusyTicket());
    }
  } ending{*this, run};

  bool started = false;  // its start is logged: its end is logged too
  try {
    InicializarSeNecessario();
    // Inicializar can leave the library uninitialized without throwing; this check turns that case
    // into an error reply before anything is recorded.
    if (!ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
      FBusy.Release(run.BusyTicket());
      SendErrorMessage(channel, kSiTefNotInitializedMessage);
      return;
    }
    run.Start();
    if (!RecordRunStart(run)) return;
    GravaLog(OperationStartLogLine(run.Session().fVenda_Id, request));
    started = true;
    SetActiveRun(payment);
    scope.busy = run.BusyTicket();

    TZuCliSiTefCliSiTef& tef = ZuCliSiTef.TEFCliSiTef();
    tef.SetOperacaoCRT(request.operation);
    // Cleared so that a flag left by an earlier cancellation does not make this request, or the
    // result item built from it, count as a cancellation.
    tef.SetCancelandoTransacaoTEF(false);
    const std::string documento = std::to_string(run.Session().fVenda_Id);
    switch (request.kind) {
      case RequestKind::kTransaction:
        ZuCliSiTef.RespostasPendentes().Clear();
        ZuCliSiTef.RespostasPendentes().SetValorDinheiro(request.value);
        ZuCliSiTef.RespostasPendentes().SetValorTotalAPagar(request.value);
        // The sale id goes as the document and the installments as two digits, so 3 installments
        // travel as 03.
        ZuCliSiTef.CRT(request.value, "02", documento, 0, "", "", "",
                       TwoDigits(request.installments));
        break;
      case RequestKind::kCancellation:
        tef.SetCancelandoTransacaoNSU(request.cancellation_nsu);
        tef.SetCancelandoTransacaoDATA(request.transaction_date);
        tef.SetCancelandoTransacaoVALOR(request.value);
        tef.SetCancelandoTransacaoTEF(true);
        ZuCliSiTef.CRT(request.value, "02", documento, 0, "", "", "",
                       TwoDigits(request.installments));
        break;
      case RequestKind::kReprint:
        // A reprint sends a fixed value of 100 cents, its operation number as the function text,
        // and document 0.
        ZuCliSiTef.CRT(Currency::FromCents(100), std::to_string(request.operation), "0", 0, "", "",
                       "", "0");
        break;
    }

    // By this point CRT has returned. A run that was cancelled, or whose result the confirmation
    // callback never reported, gets its pending transactions cancelled and a not-done result. That
    // result is canceled when the client asked for it and unauthorized otherwise.
    if (run.Cancelled() || !run.Reported()) {
      if (ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
        ZuCliSiTef.CancelarTransacoesPendentes();
      }
      // Free before the client hears the end, so that its next request finds it free.
      FBusy.Release(run.BusyTicket());
      SendResult(
          run.JournalId(),
          ResultMessage(run.CancelledByClient() ? "canceled" : "unauthorized", kResultNotDone));
    }
  } catch (const std::exception& e) {
    // The failure line pairs with the start line, so it is written only after a logged start and
    // only when no result was reported.
    if (started && !run.Reported()) {
      GravaLog(OperationFailedLogLine(run.Session().fVenda_Id, request, e.what()));
    }
    RecordFailure();
    FBusy.Release(run.BusyTicket());
    SendErrorMessage(channel, e.what());
  }
}

uint64_t TDmSitef::HoldComponent(ClientChannel& channel) {
  // TryHold gives 0 when the component is already held; any other value is the ticket that must be
  // released later.
  const uint64_t busy = FBusy.TryHold();
  if (busy == 0) SendErrorMessage(channel, kTefBusyMessage);
  return busy;
}

void TDmSitef::AnswerHoldingComponent(const std::shared_ptr<ClientChannel>& channel,
                                      std::function<std::string(uint64_t busy)> answer) {
  const uint64_t busy = HoldComponent(*channel);
  if (busy == 0) return;
  // The ticket is released before the reply is sent, so the client's next request finds the
  // component free.
  PostTask(channel, [this, channel, answer = std::move(answer), busy] {
    const std::string reply = answer(busy);
    FBusy.Release(busy);
    channel->Send(reply);
  });
}

std::shared_ptr<PaymentRun> TDmSitef::ActiveRun() {
  // Returns a copy of the pointer taken under the lock, so the run stays alive for the caller even
  // if RunPayment clears the active run meanwhile.
  MutexLock lock(FRunLock);
  return FActiveRun;
}

void TDmSitef::SetActiveRun(std::shared_ptr<PaymentRun> run) {
  MutexLock lock(FRunLock);
  FActiveRun = std::move(run);
}

void TDmSitef::CancelTransaction(const RequestContext& context) {
  CancelTransactionInProgress(*context.channel, context.message);
}

void TDmSitef::CancelTransactionInProgress(ClientChannel& channel, const std::string& pContent) {
  CancelTransactionInProgress(channel, ParseMessageObject(pContent));
}

void TDmSitef::CancelTransactionInProgress(ClientChannel& channel, const JsonValue& message) {
  // Any other type is ignored without a reply.
  if (GetFieldValue(message, "type") != "cancellation") return;
  GravaLog(kCancelEnteredLog);
  const std::shared_ptr<PaymentRun> run = ActiveRun();
  // When RefuseForeignCancellation reports true, the cancellation stops here, without the refusal
  // log line.
  if (run != nullptr && RefuseForeignCancellation(channel, message, *run)) return;
  // With no active run, or with a run that is not offering cancellation now, only the refusal is
  // logged.
  if (run != nullptr && run->CancelIfOffered()) {
    GravaLog(kCancelAcceptedLog);
  } else {
    GravaLog(kCancelRefusedLog);
  }
}

}  // namespace kestrom
