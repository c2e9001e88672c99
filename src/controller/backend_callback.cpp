/*
 * Sends a TEF result to the sales backend and writes the backend's answer into the result.
 * PostResult makes one HTTPS POST to the callback URL, with a short-lived signed token that
 * carries the body's SHA-256, and classifies the outcome. RegisterTransaction wraps PostResult for
 * a live session: it logs the outcome, stamps payment_id and company_id through
 * SetTransactionDataValue and, only when no answer came, notifies the client. The outbox re-posts
 * through PostResult directly.
 */
#include "controller/backend_callback.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <filesystem>
#include <optional>

#include "controller/field_text.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// The member `name` of `content` read as a JSON object, or nullptr.
const JsonValue* AnswerMember(const std::optional<JsonValue>& content, std::string_view name) {
  // A body that does not parse, or is not an object, gives nullptr, so callers fall back to the
  // status text or leave payment_id at 0.
  return content && content->IsObject() ? content->Find(name) : nullptr;
}

// Rebuilds the first element of Result's `transaction_data` without its member `Key`, and with
// `Value` under that name at its end when given. False, changing nothing, when there is no such
// element (SetTransactionDataValue).
bool RewriteFirstItem(JsonValue& Result, std::string_view Key, std::optional<JsonValue> Value) {
  const JsonValue* data = Result.Find("transaction_data");
  if (data == nullptr || !data->IsArray() || data->items().empty() ||
      !data->items().front().IsObject()) {
    return false;
  }
  // The first element is rebuilt member by member, skipping Key, so a replaced member moves to the
  // end of the element.
  JsonValue first = JsonValue::Object();
  for (const JsonMember& member : data->items().front().members()) {
    if (member.name != Key) first.Add(member.name, member.value);
  }
  if (Value) first.Add(std::string(Key), std::move(*Value));
  JsonValue items = JsonValue::Array();
  items.Append(std::move(first));
  // Elements after the first are copied unchanged and keep their order.
  for (size_t i = 1; i < data->items().size(); ++i) items.Append(data->items()[i]);
  Result.Set("transaction_data", std::move(items));
  return true;
}

void SetIds(JsonValue& Result, int64_t payment_id, const BackendCallbackContext& context) {
  // The bool results are ignored, so a result without a usable transaction_data item gets no ids
  // and the call does not fail.
  SetTransactionDataValue(Result, "payment_id", payment_id);
  SetTransactionDataValue(Result, "company_id", context.empresa_id);
}

// Lower-case hexadecimal SHA-256 of `bytes`. Throws Exception with OpenSSL's reason.
std::string Sha256Hex(std::string_view bytes) {
  // SHA-256 fills 32 of these bytes, so the result is 64 hex characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw Exception(std::string("SHA-256: ") + reason);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first; e.g. the byte 0xA5 gives "a5".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace

HttpsTrust CallbackTrust(const IniFile& ini, const std::string& base_dir) {
  HttpsTrust trust;
  trust.insecure = ini.ReadBool("sitef", "callback_insecure", false);
  trust.ca_file = ini.ReadString("sitef", "callback_ca_file", "");
  if (!trust.ca_file.empty() && !FilePath(trust.ca_file).is_absolute()) {
    // A plain concatenation, so base_dir must end with "/"; e.g. "certs/ca.pem" with "/opt/app/"
    // becomes "/opt/app/certs/ca.pem".
    trust.ca_file = base_dir + trust.ca_file;
  }
  return trust;
}

JsonValue CallbackClaims(std::string_view body, int64_t now) {
  JsonValue claims = JsonValue::Object();
  claims.Add("iat", now);
  // With now = 1000, exp is 1300; the token is valid for five minutes from when it is made.
  claims.Add("exp", now + kCallbackTokenLifetimeSeconds);
  claims.Add("jti", NewGuid());
  claims.Add("body_sha256", Sha256Hex(body));
  return claims;
}

PostReport PostResult(const std::string& base_url, const std::string& body,
                      const BackendCallbackContext& context) {
  // Whole seconds; the integer division drops the milliseconds.
  const int64_t now = Now().ToUnixMillisUtc() / 1000;
  const std::string url = base_url + std::string(kCallbackPath) +
                          GenerateJWT(context.token_key, CallbackClaims(body, now));
  if (context.trust.insecure) context.log(std::string(kInsecureCallbackLog));
  TArrayParamRequest params;
  if (!context.idempotency_key.empty()) {
    params.push_back({.nome = std::string(kIdempotencyKeyHeader),
                      .valor = context.idempotency_key,
                      .tipo = TRequestParamType::rpHTTPHEADER,
                      .encode = false});
  }
  TRESTResponse response;
  try {
    response = ExecuteRequest(context.http, TRESTRequestMethod::rmPOST, url, params, body,
                              context.timeout, context.trust);
  } catch (const Exception& failure) {
    // Only Exception is caught. The post counts as unanswered and retryable, and the failure text
    // becomes the detail.
    return {.outcome = PostOutcome::kRetry, .answered = false, .detail = failure.what()};
  }
  const std::optional<JsonValue> content = ParseJson(response.Content);
  const int status = response.StatusCode;
  // Only 200 through 204 are accepted; e.g. 206 or a 302 is handled as a refusal.
  if (status < 200 || status > 204) {
    const std::string code = std::to_string(status);
    const JsonValue* message = AnswerMember(content, "message");
    // A backend that is down or overloaded may take it later; any other refusal is final.
    const bool later = status >= 500 || status == 408 || status == 429;
    return {.outcome = later ? PostOutcome::kRetry : PostOutcome::kRefused,
            .answered = true,
            .detail = message != nullptr
                          ? "Code: " + code + " - Message: " + JsonValueText(*message)
                          : code + " - " + response.StatusText};
  }
  PostReport report{.outcome = PostOutcome::kAccepted, .answered = true, .detail = {}};
  if (const JsonValue* data = AnswerMember(content, "data")) {
    // An identifier that is not an integer leaves 0, so that the confirmed payment's result still
    // reaches the client.
    const std::string text = JsonValueText(*data);
    // A non-integer data value, e.g. "abc" or "12.5", leaves payment_id at 0 and puts the reason
    // in detail. The outcome stays kAccepted.
    const std::optional<int64_t> parsed = ParseInteger(text);
    if (parsed) {
      report.payment_id = *parsed;
    } else {
      report.detail = std::string(kInvalidPaymentIdLog) + text;
    }
  }
  return report;
}

PostReport RegisterTransaction(JsonValue& Result, const BackendCallbackContext& context) {
  // callback_url is a reference member, so this change reaches the controller's stored URL even
  // though the context is const.
  std::string& base = context.callback_url;
  if (!base.empty() && base.back() != '/') base += '/';
  const PostReport report = PostResult(base, WriteJson(Result), context);
  // Detail is non-empty for every failure and for an accepted post with a bad data value, so each
  // of these cases is logged.
  if (!report.detail.empty()) context.log(std::string(kRegisterApiErrorLog) + report.detail);
  // Runs in every outcome; payment_id is 0 unless the post was accepted with an integer data
  // value.
  SetIds(Result, report.payment_id, context);
  // Only an unanswered post tells the client. A refusal is logged but not sent to the client.
  if (!report.answered) {
    context.log(WriteJson(Result));
    context.send_error_reply(std::string(kRegisterErrorReply) + report.detail);
  }
  return report;
}

bool SetTransactionDataValue(JsonValue& Result, std::string_view Key, JsonValue Value) {
  return RewriteFirstItem(Result, Key, std::move(Value));
}

bool RemoveTransactionDataValue(JsonValue& Result, std::string_view Key) {
  return RewriteFirstItem(Result, Key, std::nullopt);
}

}  // namespace kestrom
