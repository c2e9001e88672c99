/*
 * Builds and compares JsonValue. kind_ decides which of text_, members_ or items_ holds the
 * content; the other two stay empty. The container builders refuse, through Require, any value of
 * the wrong kind. They return references into members_ or items_, which a later push_back may
 * move.
 */
#include "net/json_value.h"

#include <cmath>

#include "net/general_number.h"
#include "platform/types.h"

namespace kestrom {

JsonValue::JsonValue(double value) {
  // A NaN or an infinity skips both assignments, so the value keeps its default kind, null, and
  // empty text.
  if (std::isfinite(value)) {
    kind_ = Kind::kNumber;
    text_ = FormatGeneralNumber(value, '.');
  }
}

JsonValue JsonValue::Object() {
  JsonValue value;
  value.kind_ = Kind::kObject;
  return value;
}

JsonValue JsonValue::Array() {
  JsonValue value;
  value.kind_ = Kind::kArray;
  return value;
}

JsonValue JsonValue::Number(std::string json_text) {
  JsonValue value;
  value.kind_ = Kind::kNumber;
  value.text_ = std::move(json_text);
  return value;
}

const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const JsonMember& member : members_) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

JsonValue& JsonValue::Add(std::string name, JsonValue value) {
  Require(Kind::kObject);
  members_.push_back({std::move(name), std::move(value)});
  return members_.back().value;
}

JsonValue& JsonValue::Set(std::string_view name, JsonValue value) {
  Require(Kind::kObject);
  // Only the first match is replaced; a later member of the same name keeps its value.
  for (JsonMember& member : members_) {
    if (member.name == name) {
      member.value = std::move(value);
      return member.value;
    }
  }
  return Add(std::string(name), std::move(value));
}

JsonValue& JsonValue::Append(JsonValue value) {
  Require(Kind::kArray);
  items_.push_back(std::move(value));
  return items_.back();
}

JsonValue& JsonValue::At(size_t index) {
  // An object is indexed by member position, so At(1) on {"a":1,"b":2} is the 2.
  if (kind_ == Kind::kObject) return members_.at(index).value;
  Require(Kind::kArray);
  return items_.at(index);
}

bool JsonValue::operator==(const JsonValue& other) const {
  // Numbers compare by their text, so 1.0 and 1 differ; objects compare in member order.
  return kind_ == other.kind_ && text_ == other.text_ && members_ == other.members_ &&
         items_ == other.items_;
}

void JsonValue::Require(Kind kind) const {
  if (kind_ != kind) {
    throw Exception(kind == Kind::kObject ? "O valor JSON não é um objeto."
                                          : "O valor JSON não é uma lista.");
  }
}

}  // namespace kestrom
