#include "controller/backend_callback.h"

#include <optional>

#include "controller/field_text.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// The member `name` of `content` read as a JSON object, or nullptr.
const JsonValue* AnswerMember(const std::optional<JsonValue>& content, std::string_view name) {
  return content && content->IsObject() ? content->Find(name) : nullptr;
}

void SetIds(JsonValue& Result, int64_t payment_id, const BackendCallbackContext& context) {
  SetTransactionDataValue(Result, "payment_id", payment_id);
  SetTransactionDataValue(Result, "company_id", context.empresa_id);
}

}  // namespace

bool RegisterTransaction(JsonValue& Result, const BackendCallbackContext& context) {
  std::string& base = context.callback_url;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string url = base + std::string(kCallbackPath) + GenerateJWT(context.token_key);
  TRESTResponse response;
  try {
    response = ExecuteRequest(context.http, TRESTRequestMethod::rmPOST, url, {}, WriteJson(Result),
                              context.timeout);
  } catch (const Exception& failure) {
    context.log(std::string(kRegisterApiErrorLog) + failure.what());
    SetIds(Result, 0, context);
    context.log(WriteJson(Result));
    context.send_error_reply(std::string(kRegisterErrorReply) + failure.what());
    return false;
  }
  const std::optional<JsonValue> content = ParseJson(response.Content);
  const std::string code = std::to_string(response.StatusCode);
  if (response.StatusCode < 200 || response.StatusCode > 204) {
    const JsonValue* message = AnswerMember(content, "message");
    const std::string detail = message != nullptr
                                   ? "Code: " + code + " - Message: " + JsonValueText(*message)
                                   : code + " - " + response.StatusText;
    context.log(std::string(kRegisterApiErrorLog) + detail);
    SetIds(Result, 0, context);
    return false;
  }
  int64_t payment_id = 0;
  if (const JsonValue* data = AnswerMember(content, "data")) {
    // An identifier that is not an integer leaves 0, so that the confirmed payment's result still
    // reaches the client.
    const std::string text = JsonValueText(*data);
    const std::optional<int64_t> parsed = ParseInteger(text);
    if (parsed) {
      payment_id = *parsed;
    } else {
      context.log(std::string(kRegisterApiErrorLog) + std::string(kInvalidPaymentIdLog) + text);
    }
  }
  SetIds(Result, payment_id, context);
  return true;
}

bool SetTransactionDataValue(JsonValue& Result, std::string_view Key, JsonValue Value) {
  const JsonValue* data = Result.Find("transaction_data");
  if (data == nullptr || !data->IsArray() || data->items().empty() ||
      !data->items().front().IsObject()) {
    return false;
  }
  JsonValue first = JsonValue::Object();
  for (const JsonMember& member : data->items().front().members()) {
    if (member.name != Key) first.Add(member.name, member.value);
  }
  first.Add(std::string(Key), std::move(Value));
  JsonValue items = JsonValue::Array();
  items.Append(std::move(first));
  for (size_t i = 1; i < data->items().size(); ++i) items.Append(data->items()[i]);
  Result.Set("transaction_data", std::move(items));
  return true;
}

}  // namespace kestrom
