// The JSON value every message, reply, callback body and token part is made of.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

struct JsonMember;

// One JSON value: null, false, true, a number, a string, an array or an object.
// - A number keeps its JSON text exactly as read or built ("12.50", "1e3"), so no precision is
//   lost between reading and writing.
// - A string holds UTF-8 text.
// - An object is a list of members in the order they were added. Duplicate names are kept;
//   lookups compare names exactly, with case, and find the first.
// Values are plain copyable data; a container owns its elements.
class JsonValue {
 public:
  enum class Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };

  // Defined below JsonMember: clang needs the members' types complete where a constructor is
  // defined.
  JsonValue();  // null
  JsonValue(std::nullptr_t);
  JsonValue(bool value);
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) JsonValue(T value);
  // Written in the general number format with "." (general_number.h): 15 significant digits,
  // so 0.1 + 0.2 is written 0.3. NaN and the infinities, which JSON cannot hold, become null.
  JsonValue(double value);
  JsonValue(const char* value);
  JsonValue(std::string_view value);
  JsonValue(std::string value);

  // An empty object and an empty array.
  static JsonValue Object();
  static JsonValue Array();
  // A number from its JSON text. `json_text` must be a valid JSON number (RFC 8259 section 6);
  // it is written out unchanged.
  static JsonValue Number(std::string json_text);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsNumber() const { return kind_ == Kind::kNumber; }
  bool IsString() const { return kind_ == Kind::kString; }
  bool IsArray() const { return kind_ == Kind::kArray; }
  bool IsObject() const { return kind_ == Kind::kObject; }

  // A string's content or a number's JSON text; empty for the other kinds.
  const std::string& text() const { return text_; }
  // An object's members in order; empty for the other kinds.
  const std::vector<JsonMember>& members() const { return members_; }
  // An array's elements in order; empty for the other kinds.
  const std::vector<JsonValue>& items() const { return items_; }

  // The value of the first member named `name`, or nullptr when there is none or this is not
  // an object.
  const JsonValue* Find(std::string_view name) const;

  // Builders. Each returns the stored value, so nested objects and arrays can be filled in
  // place; the reference stays valid until this container changes again. They throw Exception
  // when this value is not of the container kind they need.
  //
  // Object: appends a member, even when one of that name exists.
  JsonValue& Add(std::string name, JsonValue value);
  // Object: replaces the value of the first member named `name` in place (keeping its
  // position), or appends a member when there is none.
  JsonValue& Set(std::string_view name, JsonValue value);
  // Array: appends an element.
  JsonValue& Append(JsonValue value);
  // Array or object: the element, or the member's value, at `index` in order, to change in
  // place. Throws Exception when this is neither, std::out_of_range when `index` is past the end.
  JsonValue& At(size_t index);

  bool operator==(const JsonValue&) const;

 private:
  void Require(Kind kind) const;

  Kind kind_ = Kind::kNull;
  std::string text_;
  std::vector<JsonMember> members_;
  std::vector<JsonValue> items_;
};

struct JsonMember {
  std::string name;
  JsonValue value;

  bool operator==(const JsonMember&) const = default;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(std::nullptr_t) {}
inline JsonValue::JsonValue(bool value) : kind_(value ? Kind::kTrue : Kind::kFalse) {}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) JsonValue::JsonValue(T value)
    : kind_(Kind::kNumber), text_(std::to_string(value)) {}
inline JsonValue::JsonValue(const char* value) : JsonValue(std::string(value)) {}
inline JsonValue::JsonValue(std::string_view value) : JsonValue(std::string(value)) {}
inline JsonValue::JsonValue(std::string value) : kind_(Kind::kString), text_(std::move(value)) {}

}  // namespace kestrom
