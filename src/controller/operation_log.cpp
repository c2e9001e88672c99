/*
 * Builds the Portuguese service-log lines for a session start and for the start and end of an
 * operation, from the PaymentRequest and, at the end, from the JSON result message. Small helpers
 * put request kinds, item operations and statuses into the log's words, and an unknown operation
 * or status word is logged as received. FormatValue renders amounts from whole cents with the
 * regional comma.
 */
#include "controller/operation_log.h"

#include <cstdio>
#include <cstdlib>

#include "controller/transaction_values.h"

namespace kestrom {
namespace {

// `value` in reais with two decimals and the regional comma: "10,00", "-2,50".
std::string FormatValue(Currency value) {
  // The sign is written on its own and both the quotient and the remainder are made absolute. So
  // -250 cents gives "-2,50", and -50 cents gives "-0,50" rather than losing the sign, since
  // -50/100 is 0.
  const int64_t cents = value.ToCentsRounded();
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld,%02lld", cents < 0 ? "-" : "",
                static_cast<long long>(std::llabs(cents / 100)),
                static_cast<long long>(std::llabs(cents % 100)));
  return text;
}

// A transaction request is logged as a payment whatever its function, the administrative menu
// included.
std::string RequestOperation(const PaymentRequest& request) {
  switch (request.kind) {
    case RequestKind::kCancellation:
      return "cancelamento";
    case RequestKind::kReprint:
      return "reimpressão";
    case RequestKind::kTransaction:
      break;
  }
  return "pagamento";
}

// The operation a result's transaction item names, in the log's words.
std::string ItemOperation(const std::string& operation) {
  if (operation == "debit") return "pagamento (débito)";
  if (operation == "credit") return "pagamento (crédito)";
  if (operation == "pix") return "pagamento (PIX)";
  if (operation == "cancellation") return "cancelamento";
  if (operation == "reprint") return "reimpressão";
  return operation;
}

std::string Outcome(const std::string& status) {
  if (status == "approved") return "aprovada";
  if (status == "canceled") return "cancelada";
  if (status == "unauthorized") return "não autorizada";
  return status;
}

// A null object or an absent member gives the empty text, which lets OperationEndLogLine pass a
// missing item and leave the NSU out.
std::string MemberText(const JsonValue* object, std::string_view name) {
  const JsonValue* member = object != nullptr ? object->Find(name) : nullptr;
  return member != nullptr ? member->text() : std::string();
}

std::string EndPrefix(int32_t sale_id) {
  return "Operação finalizada: venda " + std::to_string(sale_id);
}

// ", valor 10,00" for a payment or a cancellation; nothing for a reprint.
std::string RequestValue(const PaymentRequest& request) {
  return request.kind == RequestKind::kReprint ? "" : ", valor " + FormatValue(request.value);
}

}  // namespace

std::string SessionStartLogLine(const std::string& terminal, const std::string& store,
                                const std::string& operador) {
  return "Sessão iniciada: terminal " + terminal + ", loja " + store + ", operador " + operador +
         ".";
}

std::string OperationStartLogLine(int32_t sale_id, const PaymentRequest& request) {
  std::string line = "Operação iniciada: venda " + std::to_string(sale_id) + ", " +
                     RequestOperation(request) + ", função " + std::to_string(request.operation) +
                     RequestValue(request);
  if (request.kind == RequestKind::kCancellation) line += ", NSU " + request.cancellation_nsu;
  return line + ".";
}

std::string OperationEndLogLine(int32_t sale_id, const PaymentRequest* request,
                                const JsonValue& result) {
  const JsonValue* data = result.Find("transaction_data");
  // Only the first transaction item is read; a missing or empty transaction_data makes the line
  // fall back to the request.
  const JsonValue* item =
      data != nullptr && !data->items().empty() ? &data->items().front() : nullptr;
  std::string line = EndPrefix(sale_id);
  if (item != nullptr) {
    line += ", " + ItemOperation(MemberText(item, "operation"));
    // The value appears only when the item carries transaction_value; an item without it adds no
    // value even when the request had one.
    if (const JsonValue* value = item->Find("transaction_value")) {
      line += ", valor " + FormatValue(ReadAmount(*value));
    }
  } else if (request != nullptr) {
    line += ", " + RequestOperation(*request) + RequestValue(*request);
  }
  line += ", resultado " + Outcome(MemberText(&result, "status"));
  // With no item, MemberText receives null and the NSU is left out.
  const std::string nsu = MemberText(item, "nsu_code");
  if (!nsu.empty()) line += ", NSU " + nsu;
  return line + ".";
}

std::string OperationFailedLogLine(int32_t sale_id, const PaymentRequest& request,
                                   const std::string& message) {
  return EndPrefix(sale_id) + ", " + RequestOperation(request) + RequestValue(request) +
         ", resultado erro: " + message;
}

}  // namespace kestrom
