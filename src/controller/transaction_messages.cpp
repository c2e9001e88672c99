/*
 * Builds each outgoing message of a running TEF request as a new JSON object, adding its keys in a
 * fixed order so that every message of one type serializes the same way. The menu, collect and
 * display builders always set can_cancel to false. Whether cancelling is offered travels
 * separately, in the can_cancel message.
 */
#include "controller/transaction_messages.h"

namespace kestrom {
namespace {

// Copies the texts into a JSON array in the same order. An empty list gives an empty array, which
// menus, displays and receipts still carry.
JsonValue TextArray(const std::vector<std::string>& texts) {
  JsonValue array = JsonValue::Array();
  for (const std::string& text : texts) array.Append(text);
  return array;
}

}  // namespace

JsonValue MenuMessage(const std::string& title, const std::vector<std::string>& options) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "menu");
  message.Add("title", title);
  message.Add("options", TextArray(options));
  message.Add("can_cancel", false);
  message.Add("back_menu", false);
  return message;
}

// The field limits, field type and operation are passed through unchanged. Only back_menu and
// typed vary between calls; can_cancel is fixed.
JsonValue CollectMessage(const std::string& title, int32_t minimum_size, int32_t maximum_size,
                         int32_t field_type, const std::string& field_operation, bool back_menu,
                         bool typed) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "collect");
  message.Add("title", title);
  message.Add("minimum_size", minimum_size);
  message.Add("maximum_size", maximum_size);
  message.Add("field_type", field_type);
  message.Add("field_operation", field_operation);
  message.Add("can_cancel", false);
  message.Add("back_menu", back_menu);
  message.Add("typed", typed);
  return message;
}

// The type comes from the caller, so this one builder serves every display kind, with the answer
// labels carried in options.
JsonValue DisplayMessage(const std::string& type, const std::string& text,
                         const std::vector<std::string>& options) {
  JsonValue message = JsonValue::Object();
  message.Add("type", type);
  message.Add("message", text);
  message.Add("options", TextArray(options));
  message.Add("can_cancel", false);
  return message;
}

JsonValue QrCodeMessage(const std::string& data) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "qrcode");
  message.Add("data", data);
  return message;
}

JsonValue TransactionStatusMessage(const std::string& status) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "transaction_status");
  message.Add("status", status);
  return message;
}

JsonValue CanCancelMessage(bool can_cancel) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "can_cancel");
  message.Add("can_cancel", can_cancel);
  return message;
}

JsonValue ReceiptMessage(int32_t copy_number, const std::vector<std::string>& lines) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "receipt");
  message.Add("copy_number", copy_number);
  message.Add("data", TextArray(lines));
  return message;
}

JsonValue ResultMessage(const std::string& status, const std::string& text) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "result");
  message.Add("status", status);
  message.Add("message", text);
  return message;
}

}  // namespace kestrom
