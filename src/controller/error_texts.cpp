/*
 * Keeps the list of error reply texts the service sends, each with what causes it and the routes
 * that send it, and renders that list as a Markdown table. Each entry's parts are joined in order
 * to give the text. The note, when not empty, adds the cause. The routes column is written as it
 * stands. ErrorTexts hands out the list itself; ErrorTextsTable walks the same list, so both
 * always show the same entries in the same order.
 */
#include "controller/error_texts.h"

#include "clisitef/clisitef_codigos.h"
#include "clisitef/zu_clisitef_class.h"
#include "controller/backend_callback.h"
#include "controller/transaction_values.h"
#include "net/jwt.h"
#include "net/rest_request.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// Route labels shared by many entries, already written as Markdown code spans, because the routes
// column is copied into the table without added backticks.
constexpr char kSessionStart[] = "`/session/start`";
constexpr char kSessionRoutes[] = "routes with a session check";
constexpr char kTransaction[] = "`/transaction`";
constexpr char kPrint[] = "`/print`";

// Entries appear in the table in this order, grouped by route. A part may be a shared constant or
// a literal such as "X", "<reason>" or "<code>"; these are copied into the text as written. An
// empty note adds nothing to the row.
const ErrorTextEntry kErrorTexts[] = {
    {{kFieldNotFoundBefore, "X", kFieldNotFoundAfter},
     "a missing required field or claim X",
     "any"},
    {{kInvalidDataMessage}, "a JSON number beyond the range of a double", "any"},
    {{kSessionInvalidMessage}, "", kSessionRoutes},
    {{kSessionExpiredMessage}, "", kSessionRoutes},
    {{kTefBusyMessage},
     "another request holds CliSiTef",
     "`/session/start`, `/initialize`, `/pinpad/status`, `/transaction`"},

    {{kSessionTypeInvalidMessage}, "", kSessionStart},
    {{kMalformedTokenMessage}, "a token that is not three parts", kSessionStart},
    {{kJweNotSupportedMessage}, "a token of five parts", kSessionStart},
    {{kSessionDataInvalidMessage},
     "a token part that does not decode, claims that are not JSON, an unknown `alg`",
     kSessionStart},
    {{kAccessDeniedMessage}, "a wrong signature, an expired or not yet valid token", kSessionStart},
    {{kSaleIdMissingMessage}, "`sale_id` below 1", kSessionStart},
    {{kCallbackUrlMissingMessage}, "a blank `callback_url`", kSessionStart},
    {{kInvalidValueIn, "registration_token", kHoldsControlCharacter, "<code>", ")."},
     "the control character's code, such as `0x0D`",
     kSessionStart},
    {{"<reason>"},
     "the TLS configuration file cannot be written or CliSiTef cannot be initialised, for example "
     "`Erro ao iniciar \"TEF\"`",
     kSessionStart},
    {{kFinishTypeInvalidMessage}, "", "`/session/finish`"},
    {{kFinishSessionErrorPrefix, "<reason>"}, "", "`/session/finish`"},

    {{kInitializeTypeInvalidMessage}, "", "`/initialize`"},
    {{kInitializeErrorPrefix, "<reason>"}, "", "`/initialize`"},
    {{kPinpadTypeInvalidMessage}, "the accepted `type` is `status`", "`/pinpad/status`"},
    {{kPinpadErrorPrefix, "<reason>"}, "", "`/pinpad/status`, `/version`"},

    {{kTransactionTypeInvalidMessage}, "", kTransaction},
    {{"'", "<text>", kNotAnIntegerValue},
     "a claim `sale_id` or `company_id`, or a field `operation`, `sale_id` or "
     "`number_of_installments`, that is not an integer",
     "`/session/start`, `/transaction`, `/transaction/status`"},
    {{"'", "<text>", kNotAFloatingPointValue}, "`transaction_value` not an amount", kTransaction},
    {{kCancellationNsuMissingMessage}, "", kTransaction},
    {{kTransactionDateMissingMessage}, "", kTransaction},
    {{kTransactionDateInvalidMessage}, "", kTransaction},
    {{kIdempotencyKeyInvalidMessage}, "", kTransaction},
    {{kIdempotencyKeyReusedMessage}, "", kTransaction},
    {{kIdempotencyKeyFailedMessage}, "", kTransaction},
    {{kIdempotencyKeyUnknownMessage}, "", kTransaction},
    {{kSiTefNotInitializedMessage}, "", kTransaction},
    {{kValorInvalido},
     "a payment or cancellation whose `transaction_value` is 0 or less, or missing",
     kTransaction},
    {{kErroIniciarTEF}, "the CliSiTef library lacks its entry points", kTransaction},
    {{"<reason>"},
     "any other failure while the operation runs, such as `Campo response nao encontrado.` in an "
     "answer; no `result` follows",
     kTransaction},
    {{kRegisterErrorReply, kRequestErrorPrefix, "<reason>"},
     "the backend did not answer; the result still follows",
     kTransaction},
    {{kCancelOtherSessionMessage},
     "a cancellation naming another session than the running operation's",
     "`/transaction/cancel`"},
    {{kStatusTypeInvalidMessage}, "", "`/transaction/status`"},
    {{kHistoryTypeInvalidMessage}, "", "`/transaction/history`"},
    {{kHistoryDateInvalidMessage}, "", "`/transaction/history`"},

    {{kVersionTypeInvalidMessage}, "", "`/version`"},
    {{kVersionCategoryInvalidMessage}, "", "`/version`"},
    {{kPinpadErrorPrefix, kFieldNotFoundBefore, "category", kFieldNotFoundAfter}, "", "`/version`"},
    {{kPinpadErrorPrefix, kInvalidValueIn, "<field>", kHoldsControlCharacter, "<code>)."},
     "an announced `version` or `download_url` holding a control character",
     "`/version`"},

    {{kPrintTypeInvalidMessage}, "", kPrint},
    {{kPrintDataMissingMessage}, "", kPrint},
    {{kPrintFileTypeInvalidMessage}, "", kPrint},
    {{kPrinterMissingMessage}, "", kPrint},
    {{kSumatraMissingMessage}, "", kPrint},
    {{kMupdfMissingMessage}, "", kPrint},
    {{kConvertedFileMissingMessage}, "", kPrint},
    {{kPrintErrorPrefix, "<reason>"},
     "a missing `file_type` gives `Erro ao imprimir: Campo file_type nao encontrado.`",
     kPrint},
    {{kPrintConversionErrorPrefix, "<reason>"},
     "bare text, not JSON: the Base64 text does not decode",
     kPrint},
};

}  // namespace

// The span views the static array directly, so it stays valid for the whole program and copies
// nothing.
std::span<const ErrorTextEntry> ErrorTexts() { return kErrorTexts; }

// A text T with note N and routes R gives the row "| `T` (N) | R |"; with an empty note it gives
// "| `T` | R |". The header row and its separator come first, so an empty list would still give a
// valid two-column table.
std::string ErrorTextsTable() {
  std::string table = "| text | route |\n|---|---|\n";
  for (const ErrorTextEntry& entry : kErrorTexts) {
    table += "| `";
    // The parts are joined with no separator, so any space or punctuation between them has to be
    // inside the parts themselves.
    for (const std::string_view part : entry.parts) table += part;
    table += '`';
    // The note sits after the closing backtick, so it renders as plain text, while the backticks
    // written inside a note still render as code.
    if (!entry.note.empty()) table.append(" (").append(entry.note).append(")");
    // Every row ends with a newline, including the last one, so the result can be appended to
    // other Markdown without adding a line break.
    table.append(" | ").append(entry.routes).append(" |\n");
  }
  return table;
}

}  // namespace kestrom
