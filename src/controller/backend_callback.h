// Registering a reported TEF result with the sales backend: the result is posted to the
// backend's callback endpoint and the backend's payment identifier is written into the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/json_value.h"
#include "net/rest_request.h"
#include "platform/ini_file.h"

namespace kestrom {

// Path under the backend's base URL; the callback token follows it.
inline constexpr std::string_view kCallbackPath = "v1/sales/tef/callback/";

// Prefix of the service log lines of a failed registration.
inline constexpr std::string_view kRegisterApiErrorLog = "Erro ao registrar transação na API: ";
// Prefix of the error reply sent to the client when the backend could not be reached.
inline constexpr std::string_view kRegisterErrorReply = "Erro ao registrar transação: ";
// Detail logged after kRegisterApiErrorLog when the backend accepted the result but its `data`
// is not an integer; the text of `data` follows.
inline constexpr std::string_view kInvalidPaymentIdLog = "identificador de pagamento inválido: ";
// Logged before every post made without checking the backend's certificate.
inline constexpr std::string_view kInsecureCallbackLog =
    "Aviso: callback_insecure=1: o certificado do backend não é verificado.";

// The header every post of one result carries with the same value, so that the backend can drop
// a result it has already taken.
inline constexpr std::string_view kIdempotencyKeyHeader = "Idempotency-Key";

// How long the callback token is valid after it is made.
inline constexpr int64_t kCallbackTokenLifetimeSeconds = 300;

// How the backend's certificate is checked, from section `sitef` of `ini`: `callback_ca_file`,
// a PEM file of CA certificates trusted besides the system's store (a relative path is taken
// from `base_dir`, the program folder with a trailing "/"; absent or empty: none), and
// `callback_insecure` (an integer; not 0: any certificate is accepted).
HttpsTrust CallbackTrust(const IniFile& ini, const std::string& base_dir);

// The claims of the callback token for a post of `body` made at `now` (seconds since
// 1970-01-01 UTC), in this order: "iat" now, "exp" now + kCallbackTokenLifetimeSeconds, "jti" a
// new random GUID, "body_sha256" the lower-case hexadecimal SHA-256 of the bytes of `body`.
// Throws Exception when no random bytes or no digest can be had.
JsonValue CallbackClaims(std::string_view body, int64_t now);

// What a registration takes from the session controller. Used on the thread of the running
// request only; the references must outlive the call.
struct BackendCallbackContext {
  // The backend's base URL (the controller's fCallbackURL). When not empty and not ending with
  // "/", RegisterTransaction appends "/" to it, so later calls find it ending with "/".
  std::string& callback_url;
  int64_t empresa_id = 0;  // the controller's fEmpresa_Id
  std::string token_key;   // HMAC key of the callback token (the session tokens' key)
  // Writes one line to the service log (GravaLog); its result is not used.
  std::function<void(const std::string&)> log;
  // Sends the client the error reply whose message is the given text; a failure to send
  // propagates to RegisterTransaction's caller.
  std::function<void(const std::string&)> send_error_reply;
  IHttpClient& http = CurlHttpClient();
  std::chrono::milliseconds timeout = kRestRequestTimeout;
  // How the backend's certificate is checked (CallbackTrust).
  HttpsTrust trust;
  // Sent as the Idempotency-Key header when not empty.
  std::string idempotency_key;
};

// How one post of a result to the backend ended.
enum class PostOutcome {
  kAccepted,  // the backend took it: a status 200..204
  kRetry,     // no answer, or a status 408, 429 or 5xx: the backend may take it later
  kRefused,   // any other status: posting it again would not help
};

// One post and what became of it.
struct PostReport {
  PostOutcome outcome = PostOutcome::kRetry;
  bool answered = false;  // false: no answer at all (no connection, TLS failure, time-out)
  // Why it failed, as the service log gives it: ExecuteRequest's failure text; "Code: <status>
  // - Message: <message>" or "<status> - <status text>" for a refusal; or, for an accepted post
  // whose `data` is not an integer, kInvalidPaymentIdLog + its text. Empty otherwise.
  std::string detail;
  int64_t payment_id = 0;  // the backend's `data` when it took the post and it is an integer
};

// Posts `body` (a result's JSON text, sent as it is) once to `base_url` (ending with "/") +
// kCallbackPath + a token signed with context.token_key (GenerateJWT) whose claims are
// CallbackClaims of `body` at the current time, with context.idempotency_key as the
// Idempotency-Key header when it is not empty and the certificate checked as context.trust says
// (with trust.insecure, logs kInsecureCallbackLog first). Uses no other member of `context`.
// Exceptions of the token signing propagate.
PostReport PostResult(const std::string& base_url, const std::string& body,
                      const BackendCallbackContext& context);

// Posts `Result` (a "result" message object) once, as its JSON text, to callback_url (PostResult),
// then sets `payment_id` and `company_id` (empresa_id) in the first element of its
// `transaction_data` (see SetTransactionDataValue), and gives what became of the post:
// - no answer (ExecuteRequest failed with text T): logs "Erro ao registrar transação na API: T",
//   sets payment_id 0, logs the whole result as JSON text, sends the client the error reply
//   "Erro ao registrar transação: T";
// - a status outside 200..204: logs "Erro ao registrar transação na API: " followed by
//   "Code: <status> - Message: <message>" when the body is a JSON object with `message`, else by
//   "<status> - <status text>"; sets payment_id 0; the client is told nothing;
// - 200..204: payment_id is the integer text of the body's `data` (a JSON number or numeric
//   text, optional sign, decimal digits, 64-bit range), 0 when the body is not a JSON object or
//   has no `data`. A `data` that is not such an integer also gives 0, and logs
//   "Erro ao registrar transação na API: identificador de pagamento inválido: <text>".
// Exceptions of the token signing and of the two functions of `context` propagate.
PostReport RegisterTransaction(JsonValue& Result, const BackendCallbackContext& context);

// Sets `Key` to `Value` in the first element of Result's `transaction_data`: a member of that
// name is removed first and the new member goes at the end of the element. `Value` is written by
// its kind (JsonValue(nullptr), an integer or floating-point number, a bool, a text). Gives false,
// changing nothing, when `transaction_data` is missing, not an array, empty, or its first element
// is not an object.
bool SetTransactionDataValue(JsonValue& Result, std::string_view Key, JsonValue Value);
// Removes the member `Key` from the first element of Result's `transaction_data`; the other
// members keep their order. False, changing nothing, when there is no such element.
bool RemoveTransactionDataValue(JsonValue& Result, std::string_view Key);

}  // namespace kestrom
