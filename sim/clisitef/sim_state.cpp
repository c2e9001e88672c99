/*
 * Matches a cancellation's answers to a remembered payment, and turns the simulator's state into
 * JSON and back. Payments stay in code page 1252 and are converted to UTF-8 only at the JSON
 * boundary. FindOriginal reads fields 516, 515 and 146 through FieldText, NsuDigits and Cents, and
 * Names tests each payment against them. ParseState passes every payment it reads through
 * SimState::Add, so the kMaxPayments cap holds for loaded files as well.
 */
#include "sim_state.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>

#include "platform/cp1252.h"

namespace kestrom::sim {
namespace {

// Field numbers of a cancellation's answers: the original's value, its date and its NSU.
constexpr int32_t kFieldValue = 146;
constexpr int32_t kFieldDate = 515;
constexpr int32_t kFieldNsu = 516;

// The digits of an NSU without its leading zeros ("000123" and "123" name the same NSU).
std::string_view NsuDigits(std::string_view nsu) {
  const size_t first = nsu.find_first_not_of('0');
  // An empty or all-zero NSU yields an empty view, and Names treats an empty view as naming no
  // payment.
  return first == std::string_view::npos ? std::string_view() : nsu.substr(first);
}

// A value text in cents: "12,50", "12.5" and "12" read as 1250, 1250 and 1200; the last "," or
// "." separates the cents, other non-digits are thousands marks. Nothing for a text without
// digits or with more than two decimals.
std::optional<int64_t> Cents(std::string_view value) {
  // The last separator decides: in "1.234,56" it is the ",", so the whole part "1.234" gives 1234,
  // the cents give 56, and the result is 123456.
  const size_t separator = value.find_last_of(",.");
  std::string_view whole = value.substr(0, separator);
  std::string_view cents = separator == std::string_view::npos ? "" : value.substr(separator + 1);
  // "12,505" is refused; "12," has empty cents and reads as 1200.
  if (cents.size() > 2) return std::nullopt;
  int64_t result = 0;
  bool any = false;
  for (const char c : whole) {
    if (c < '0' || c > '9') continue;
    // Stops before the value can overflow: at most about 10^13 here, and two more digits for the
    // cents still fit in int64_t.
    if (result > 1'000'000'000'000) return std::nullopt;
    result = result * 10 + (c - '0');
    any = true;
  }
  // Missing cents digits count as '0': "12.5" gives 12, then 5 and 0, so 1250.
  for (size_t i = 0; i < 2; ++i) {
    const char c = i < cents.size() ? cents[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    result = result * 10 + (c - '0');
    // A cents digit alone is enough, so ".5" reads as 50, while "," reads as nothing.
    any = any || i < cents.size();
  }
  return any ? std::optional(result) : std::nullopt;
}

// True when `payment` has the NSU (already stripped by the caller), the date in "DDMMYYYY" and the
// value in cents of a cancellation.
bool Names(const Payment& payment, std::string_view nsu, std::string_view ddmmyyyy,
           std::optional<int64_t> cents) {
  const bool same_nsu =
      !nsu.empty() && (NsuDigits(payment.nsu) == nsu || NsuDigits(payment.host_nsu) == nsu);
  const std::string_view date = payment.date;
  // The payment keeps "YYYYMMDD" and the answer is "DDMMYYYY": day against characters 6–7, month
  // against 4–5, year against 0–3.
  const bool same_date =
      date.size() == 8 && ddmmyyyy.size() == 8 && ddmmyyyy.substr(0, 2) == date.substr(6, 2) &&
      ddmmyyyy.substr(2, 2) == date.substr(4, 2) && ddmmyyyy.substr(4, 4) == date.substr(0, 4);
  // An unreadable answer value never matches; a payment whose value is unreadable never equals a
  // present `cents`.
  return same_nsu && same_date && cents && Cents(payment.value) == cents;
}

// The member `key` of `object`, or null.
const rapidjson::Value* Find(const rapidjson::Value& object, const char* key) {
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Throws a StateError named after its path, such as "payments[3].nsu: expected a text", and
// converts the text to code page 1252 as Payment keeps it.
std::string ReadText(const rapidjson::Value& object, const char* key, const std::string& where) {
  const rapidjson::Value* text = Find(object, key);
  if (text == nullptr || !text->IsString())
    throw StateError(where + "." + key + ": expected a text");
  return Utf8ToAnsi(std::string(text->GetString(), text->GetStringLength()));
}

}  // namespace

void SimState::Add(Payment payment) {
  payments.push_back(std::move(payment));
  while (payments.size() > kMaxPayments) payments.pop_front();
}

Payment* SimState::FindOriginal(const std::map<int32_t, AnsiString>& fields) {
  const std::string_view nsu = NsuDigits(FieldText(fields, kFieldNsu));
  const std::string_view date = FieldText(fields, kFieldDate);
  const std::optional<int64_t> cents = Cents(FieldText(fields, kFieldValue));
  Payment* found = nullptr;
  // Returns the first match that is not cancelled, oldest first; failing that, it returns the last
  // cancelled match so the caller still finds it.
  for (Payment& payment : payments) {
    if (!Names(payment, nsu, date, cents)) continue;
    if (!payment.cancelled) return &payment;
    found = &payment;
  }
  return found;
}

const AnsiString& FieldText(const std::map<int32_t, AnsiString>& fields, int32_t field) {
  // Static, so the returned reference stays valid when the field is missing.
  static const AnsiString kEmpty;
  const auto it = fields.find(field);
  return it == fields.end() ? kEmpty : it->second;
}

bool NamesAnOriginal(const std::map<int32_t, AnsiString>& fields) {
  // Only presence counts; empty answers pass here, and FindOriginal then finds no payment.
  return fields.count(kFieldValue) > 0 && fields.count(kFieldDate) > 0 &&
         fields.count(kFieldNsu) > 0;
}

std::string StateJson(const SimState& state) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // Converts each 1252 text to UTF-8 and writes it with its byte length.
  const auto text = [&writer](const char* key, const AnsiString& ansi) {
    const std::string utf8 = AnsiToUtf8(ansi);
    writer.Key(key);
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  };
  writer.StartObject();
  writer.Key("next_nsu");
  writer.Int(state.next_nsu);
  writer.Key("payments");
  writer.StartArray();
  for (const Payment& payment : state.payments) {
    writer.StartObject();
    text("nsu", payment.nsu);
    text("host_nsu", payment.host_nsu);
    text("date", payment.date);
    text("value", payment.value);
    writer.Key("cancelled");
    writer.Bool(payment.cancelled);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  // Ends the file with a newline.
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

SimState ParseState(std::string_view json) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError()) {
    throw StateError("invalid JSON at byte " + std::to_string(doc.GetErrorOffset()) + ": " +
                     rapidjson::GetParseError_En(doc.GetParseError()));
  }
  if (!doc.IsObject()) throw StateError("expected an object");
  SimState state;
  const rapidjson::Value* next = Find(doc, "next_nsu");
  // The range matches the six-digit NSU that SixDigits prints and Approve wraps at 1000000.
  if (next == nullptr || !next->IsInt() || next->GetInt() < 0 || next->GetInt() > 999999) {
    throw StateError("next_nsu: expected a whole number from 0 to 999999");
  }
  state.next_nsu = next->GetInt();
  const rapidjson::Value* payments = Find(doc, "payments");
  if (payments == nullptr || !payments->IsArray()) throw StateError("payments: expected an array");
  for (rapidjson::SizeType i = 0; i < payments->Size(); ++i) {
    const std::string at = "payments[" + std::to_string(i) + "]";
    const rapidjson::Value& object = (*payments)[i];
    if (!object.IsObject()) throw StateError(at + ": expected an object");
    Payment payment{ReadText(object, "nsu", at), ReadText(object, "host_nsu", at),
                    ReadText(object, "date", at), ReadText(object, "value", at)};
    const rapidjson::Value* cancelled = Find(object, "cancelled");
    if (cancelled == nullptr || !cancelled->IsBool()) {
      throw StateError(at + ".cancelled: expected true or false");
    }
    payment.cancelled = cancelled->GetBool();
    // Through Add, so a file with more than kMaxPayments payments keeps only the newest ones.
    state.Add(std::move(payment));
  }
  return state;
}

}  // namespace kestrom::sim
