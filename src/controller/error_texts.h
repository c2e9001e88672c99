// The texts of the error replies ({"type":"error","message":...}) the service sends to
// point-of-sale clients, in one place: the handlers send these constants, and ErrorTexts() lists
// every text a client can receive in an error reply, with the routes that send it, so that the
// protocol reference's table of error texts is written from the same list the code sends
// (tools/protocol_docs). Texts raised below the controller (conversions, the INI check, the
// payment component, tokens, the REST helper) keep their constants in their own headers and are
// listed here by those constants. A new error reply gets its constant and its entry in
// ErrorTexts() together; the test protocol_docs_error_texts then asks for the reference to be
// rewritten.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace kestrom {

// ---- Any route.

// The reason given when a handler's message text is not a JSON object.
inline constexpr char kInvalidDataMessage[] = "Os dados recebidos são inválidos.";
// A required field (or token claim) X is missing: kFieldNotFoundBefore + X + kFieldNotFoundAfter.
inline constexpr char kFieldNotFoundBefore[] = "Campo ";
inline constexpr char kFieldNotFoundAfter[] = " nao encontrado.";
// The session check.
inline constexpr char kSessionInvalidMessage[] = "Sessão inválida.";
inline constexpr char kSessionExpiredMessage[] = "Sessão expirada.";
// The error reply to a request that needs the component while another request holds it.
inline constexpr char kTefBusyMessage[] = "Operação TEF em andamento.";

// ---- /session/start and /session/finish.

inline constexpr char kSessionTypeInvalidMessage[] =
    "Configuração de entrada inválida: type diferente de \"session\".";
inline constexpr char kSessionDataInvalidMessage[] = "Dados de sessão inválidos.";
inline constexpr char kAccessDeniedMessage[] = "Acesso não autorizado.";
inline constexpr char kSaleIdMissingMessage[] = "ID de venda não informado.";
inline constexpr char kCallbackUrlMissingMessage[] = "URL de callback não informada.";
inline constexpr char kFinishTypeInvalidMessage[] = "Campo type diferente de session.";
inline constexpr char kFinishSessionErrorPrefix[] = "Erro ao finalizar sessão: ";

// ---- /initialize, /pinpad/status.

inline constexpr char kInitializeTypeInvalidMessage[] = "Campo type diferente de initialize.";
inline constexpr char kInitializeErrorPrefix[] = "Erro ao conectar com servidor TEF: ";
inline constexpr char kPinpadTypeInvalidMessage[] = "Campo type diferente de pinpad.";
// Also the prefix of every failure of "/version".
inline constexpr char kPinpadErrorPrefix[] = "Erro ao verificar pinpad: ";

// ---- /transaction, /transaction/cancel, /transaction/status, /transaction/history.

inline constexpr char kTransactionTypeInvalidMessage[] = "O campo type diferente de transaction";
inline constexpr char kCancellationNsuMissingMessage[] =
    "O campo \"cancellation_nsu\" não foi preenchido.";
inline constexpr char kTransactionDateMissingMessage[] =
    "O campo \"transaction_date\" não foi preenchido.";
inline constexpr char kTransactionDateInvalidMessage[] =
    "O campo \"transaction_date\" não foi preenchido corretamente.";
inline constexpr char kSiTefNotInitializedMessage[] = "SiTef não inicializado.";
// The error reply to a cancellation that names a session other than the running request's.
inline constexpr char kCancelOtherSessionMessage[] =
    "A operação TEF em andamento pertence a outra sessão.";
// The error replies to a "/transaction" whose idempotency_key an earlier operation holds: one
// that differs from it (another sale, company, operation or value), one that ended with an
// error, and one whose outcome is not known.
inline constexpr char kIdempotencyKeyReusedMessage[] =
    "A idempotency_key informada já foi usada em outra operação.";
inline constexpr char kIdempotencyKeyFailedMessage[] =
    "A operação desta idempotency_key terminou com erro. Use outra idempotency_key para tentar "
    "novamente.";
inline constexpr char kIdempotencyKeyUnknownMessage[] =
    "O resultado da operação desta idempotency_key não é conhecido. Consulte /transaction/status.";
// The error reply to an idempotency_key that is empty, longer than 255 characters or holds
// anything but visible ASCII characters.
inline constexpr char kIdempotencyKeyInvalidMessage[] =
    "O campo \"idempotency_key\" deve ter de 1 a 255 caracteres ASCII visíveis.";
inline constexpr char kStatusTypeInvalidMessage[] = "O campo type diferente de status";
inline constexpr char kHistoryTypeInvalidMessage[] = "O campo type diferente de history";
// The error reply to a "/transaction/history" whose `date` is not a day written yyyy-mm-dd.
inline constexpr char kHistoryDateInvalidMessage[] =
    "O campo \"date\" deve ser uma data no formato aaaa-mm-dd.";

// ---- /version.

inline constexpr char kVersionTypeInvalidMessage[] = "Campo type diferente de version.";
inline constexpr char kVersionCategoryInvalidMessage[] =
    "Categoria inválida. Valores permitidos [service_exe, clisitef_dll]";

// ---- /print.

inline constexpr char kPrintTypeInvalidMessage[] = "Campo type diferente de print.";
inline constexpr char kPrintDataMissingMessage[] = "Campo \"data\" não foi preenchido.";
inline constexpr char kPrintFileTypeInvalidMessage[] =
    "Tipo do arquivo inválido. Valor permitido [pdf]";
inline constexpr char kPrinterMissingMessage[] = "Impressora não definida.";
inline constexpr char kSumatraMissingMessage[] = "SumatraPDF não localizado.";
inline constexpr char kMupdfMissingMessage[] = "libmupdf.dll não localizado.";
inline constexpr char kConvertedFileMissingMessage[] = "Arquivo convertido não localizado.";
inline constexpr char kPrintErrorPrefix[] = "Erro ao imprimir: ";
// Sent as bare text, not as an error reply, before the reason a Base64 text does not decode.
inline constexpr char kPrintConversionErrorPrefix[] = "Erro na conversão do arquivo: ";

// One text of the list. Its `parts` joined give the text as a client receives it: the fixed
// parts are the constants the code sends, and a part in angle brackets (<reason>) or the lone
// field name X stands for what varies.
struct ErrorTextEntry {
  std::array<std::string_view, 5> parts;
  std::string_view note;    // when it is sent, in a few words; may be empty
  std::string_view routes;  // the routes that send it, as Markdown
};

// Every text a client can receive in an error reply (and the one bare-text failure of "/print"),
// grouped by route in the order of a payment. The span refers to static storage.
std::span<const ErrorTextEntry> ErrorTexts();

// The protocol reference's table of ErrorTexts(): a header row and one line per entry,
// "| `text` (note) | routes |", each line ending in "\n".
std::string ErrorTextsTable();

}  // namespace kestrom
