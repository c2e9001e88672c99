/*
 * Turns tef-client's arguments into a CommandLine. One pass collects every option wherever it
 * stands and also gathers the positionals. After that the URL is parsed, and the claims are built
 * from the defaults, then the claims file, then each --claim in order. The first positional picks
 * the command, which rejects options meant for other commands and builds its JSON request. pay,
 * cancel and reprint then get an idempotency key, either the given one or a new GUID. Helpers
 * rewrite amounts as "whole,cents" and turn ISO date-times into the local form the service takes.
 */
#include "command_line.h"

#include <algorithm>

#include "net/claim_arguments.h"
#include "platform/datetime.h"
#include "platform/guid.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace kestrom {

// The default claims and function codes this text lists are the ones DefaultClaims and the
// constants below set, so a change to one needs the same change in the other.
const char kTefClientUsage[] = R"(Usage: tef-client [OPTIONS] COMMAND [ARGUMENTS]

Talks to the Kestrom TEF Server as the point-of-sale application does: opens the WebSocket,
starts a session with a token it signs itself, runs one operation and shows every menu, field,
question, message, QR code, receipt and result, sending back what you type.

Commands:
  pay AMOUNT [--debit | --credit | --pix | --operation N] [--installments N]
             [--payer NAME] [--sale-id N]
        a payment of AMOUNT (10,00 or 10.00); debit unless told otherwise
  cancel --nsu NSU --date DATE [--amount A] [--operation N]
        cancels an earlier payment (function 200 unless told otherwise). DATE is the
        payment's transaction_date_time as its result gives it (UTC, 2025-03-05T17:07:09Z;
        an offset such as -03:00 is read too), converted to this machine's time zone, or the
        local date-time "yyyy-mm-dd hh:mm:ss" or day "yyyy-mm-dd" as it is. Only the local
        day reaches CliSiTef, so a payment made near midnight is cancelled on the right day
        only when this machine's time zone is the till's
  reprint [--operation 113 | 114]
        reprints a receipt: 114 the last one (the default), 113 one that you name
  status
        asks whether a PIN pad is connected
  status --idempotency-key K | --sale-id N
        what became of an operation: the one of key K, or the latest of sale N (its result,
        or whether it still runs or is unknown to the service); --sale is --sale-id
  history [--date yyyy-mm-dd]
        the day's operations (today unless told otherwise), as a table
  version [--category service_exe | clisitef_dll]
        the installed versions of the service and of CliSiTef (both unless one is named)

Options:
  --url URL            the service (default wss://localhost:8443/)
  --deployment DIR     the service's deployment folder, whose CA and token key are used
                       (default: dist/ holding SvcKestromSiTef.ini, looked for in the current
                       folder and the folders above it, then above this program)
  --ca FILE            the CA certificate to trust (default DIR/Certificado/ca_cert.pem)
  --claims FILE        session token claims from a JSON object, on top of the defaults
  --claim NAME=VALUE   one claim, applied after the file; repeatable. A value that is exactly a
                       JSON number, true or false stays typed; anything else is text
  --key K              the token key (default: token_key of DIR/SvcKestromSiTef.ini, or the
                       service's built-in key when it has none or no deployment is found)
  --answers FILE       answers to the prompts, one per line, instead of the keyboard
  --idempotency-key K  for pay, cancel and reprint: the operation's key (default: a new one,
                       printed before the operation starts). The service runs an operation
                       once per key: the same command again with the same key gets the first
                       result back instead of charging again, so it is a safe retry after a
                       dropped connection
  --help               this text

Default claims: ip_address=127.0.0.1 store_code=00000000 secctional_code=0001
  operator=tef-client sale_id=1 company_id=1 callback_url=https://localhost:8080/
  additional_parameters=""  (https://localhost:8080/ is the stand-in sales backend that
  scripts/run starts with the demo page; without a backend at callback_url the service
  reports "Erro ao registrar transação: ..." and the result carries payment_id 0)

Answering: a menu takes the option's number (v goes back, c cancels); a field takes the value
(:v goes back, :c cancels; security fields are not shown as you type); a question takes the
first letter of an option (s = Sim, n = Não, r = Reimprimir); a confirmation takes Enter.
While the service says cancelling is possible, type c and Enter or press Ctrl+C to cancel;
Ctrl+C twice quits. With --answers FILE, or when standard input is not a terminal, each prompt
takes the next line, written to the output after the prompt; a line "c" met while nothing is
asked cancels as soon as the service allows it.

Exit status: 0 approved (status: PIN pad connected; version, history: answered), 1 not
approved or quit, 2 usage, connection or session error, 3 the operation status asked for still
runs or is unknown to the service.
)";

namespace {

// Function codes of the payment library.
constexpr int kDebit = 2;
constexpr int kCredit = 3;
constexpr int kPix = 122;
constexpr int kCancellation = 200;
constexpr int kReprintLast = 114;

// Signs, spaces and more than nine digits are refused, which keeps any accepted value below 2^31
// so the cast cannot overflow. For example, "12" gives 12 while "-1" and "1234567890" throw; "0"
// passes.
int ParseCount(const std::string& option, const std::string& text) {
  if (!AllDigits(text) || text.size() > 9) {
    throw UsageError(option + " needs a whole number, got \"" + text + "\"");
  }
  return static_cast<int>(*ParseInteger(text));
}

// Whether `text` has the shape of `pattern`: a digit where it has 'd', the same character
// elsewhere.
bool HasShape(std::string_view text, std::string_view pattern) {
  // Comparing sizes first keeps both indexes in range. For example, "2025-03-05" fits
  // "dddd-dd-dd", but "2025/03/05" fails at index 4.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = IsDigit(text[i]);
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// Callers check the shape first, so the text holds only digits where this reads. For example,
// Digits("2025-03-05", 5, 2) gives 3.
int Digits(std::string_view text, size_t at, size_t count) {
  return static_cast<int>(*ParseInteger(std::string(text.substr(at, count))));
}

// "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-dd", with digits where digits belong.
bool IsTransactionDate(const std::string& text) {
  // Only the shape is checked, so a text such as "2025-13-40" passes and reaches the service
  // unchanged.
  return HasShape(text, "dddd-dd-dd") || HasShape(text, "dddd-dd-dd dd:dd:dd");
}

// `text` as the local "yyyy-mm-dd hh:mm:ss" (or "yyyy-mm-dd") the service takes as a
// cancellation's transaction_date. Local forms pass as they are; an ISO 8601 date-time with a
// zone ("2025-03-05T17:07:09Z", as a result's transaction_date_time gives it, or with an offset
// such as "-03:00", and optional fractions of a second) is converted to this machine's time
// zone, the till's, whose date CliSiTef receives. Nothing for anything else or an impossible
// date.
std::optional<std::string> LocalTransactionDate(const std::string& text) {
  if (IsTransactionDate(text)) return text;
  constexpr std::string_view kDateTime = "dddd-dd-ddTdd:dd:dd";
  const std::string_view all = text;
  // The first 19 characters must be a date and a time joined by T; whatever follows is an optional
  // fraction and then the zone.
  if (all.size() < kDateTime.size() || !HasShape(all.substr(0, kDateTime.size()), kDateTime)) {
    return std::nullopt;
  }
  std::string_view zone = all.substr(kDateTime.size());
  // A fraction needs at least one digit and must be followed by a zone: digits == 1 means a bare
  // dot, npos means no zone after it. The fraction is dropped, not rounded, so "17:07:09.999Z"
  // stays 17:07:09.
  if (!zone.empty() && zone[0] == '.') {
    const size_t digits = zone.find_first_not_of("0123456789", 1);
    if (digits == 1 || digits == std::string_view::npos) return std::nullopt;
    zone.remove_prefix(digits);
  }
  int64_t offset_minutes = 0;
  // Apart from Z, the rest must be exactly ±hh:mm; for example, "-03:00" gives -180 minutes. The
  // hours and minutes are not range-checked.
  if (zone != "Z") {
    if (!HasShape(zone, "+dd:dd") && !HasShape(zone, "-dd:dd")) return std::nullopt;
    offset_minutes = Digits(zone, 1, 2) * 60 + Digits(zone, 4, 2);
    if (zone[0] == '-') offset_minutes = -offset_minutes;
  }
  // The positions follow kDateTime: year at 0–3, month 5–6, day 8–9, hour 11–12, minute 14–15 and
  // second 17–18.
  const TDateTime::Parts civil{.year = Digits(all, 0, 4),
                               .month = Digits(all, 5, 2),
                               .day = Digits(all, 8, 2),
                               .hour = Digits(all, 11, 2),
                               .minute = Digits(all, 14, 2),
                               .second = Digits(all, 17, 2)};
  TDateTime as_written;
  // A date or time that TryFromParts refuses, such as a 30th of February, yields nothing.
  if (!TDateTime::TryFromParts(civil, as_written)) return std::nullopt;
  // TDateTime counts civil milliseconds from 30/12/1899, 25569 days before 01/01/1970.
  constexpr int64_t kUnixEpochMillis = 25569LL * 86400000;
  // Reading the written time as UTC and then removing the offset gives the true instant. For
  // "2025-03-05T14:07:09-03:00", the offset of -180 minutes adds 10800000 ms, which gives 17:07:09
  // UTC.
  const int64_t unix_ms = as_written.Milliseconds() - kUnixEpochMillis - offset_minutes * 60000;
  // In this format nn is the minutes and mm the month.
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", TDateTime::FromUnixMillisUtc(unix_ms));
}

// What the service takes as an idempotency_key: 1 to 255 visible ASCII characters.
bool IsIdempotencyKey(const std::string& text) {
  // Space and control characters fail the first test and DEL fails the second. Bytes from 0x80 up
  // fail one of the two whether char is signed or not.
  return !text.empty() && text.size() <= 255 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// Holds a reference to the argument vector, which must outlive it.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return i_ >= args_.size(); }
  // Next does not check the bounds, so callers test Done first; ValueOf does that test for an
  // option's value.
  const std::string& Next() { return args_[i_++]; }
  std::string ValueOf(const std::string& option) {
    if (Done()) throw UsageError("option " + option + " needs a value");
    return Next();
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_ = 0;
};

}  // namespace

// The claims are added in this order, and --claims and --claim replace them by name. sale_id and
// company_id are numbers; the rest are strings.
JsonValue DefaultClaims() {
  JsonValue claims = JsonValue::Object();
  claims.Add("ip_address", "127.0.0.1");
  claims.Add("store_code", "00000000");
  claims.Add("secctional_code", "0001");
  claims.Add("operator", "tef-client");
  claims.Add("sale_id", 1);
  claims.Add("company_id", 1);
  claims.Add("callback_url", "https://localhost:8080/");
  claims.Add("additional_parameters", "");
  return claims;
}

// Examples: "10,00" gives "10,00"; "1.234,5" gives "1234,50"; "10.5" gives "10,50"; "1.234" and
// "1.234.567" are read as thousands, giving "1234,00" and "1234567,00"; "007" gives "7,00". "10,"
// and "10." give nothing.
std::optional<std::string> NormaliseAmount(const std::string& text) {
  std::string whole = text;
  std::string cents;
  // The last comma is taken as the decimal separator, and any dots before it are removed from the
  // whole part.
  const size_t comma = text.rfind(',');
  if (comma != std::string::npos) {
    whole = text.substr(0, comma);
    cents = text.substr(comma + 1);
    if (!AllDigits(cents) || cents.size() > 2) return std::nullopt;
    whole.erase(std::remove(whole.begin(), whole.end(), '.'), whole.end());
  } else if (const size_t dot = text.find('.'); dot != std::string::npos) {
    const bool one_dot = text.find('.', dot + 1) == std::string::npos;
    const std::string after = text.substr(dot + 1);
    // A single dot followed by one or two digits is a decimal point. Three digits after a single
    // dot make it a thousands separator.
    if (one_dot && !after.empty() && after.size() <= 2) {
      whole = text.substr(0, dot);
      cents = after;
    } else {
      // Thousands separators only: every group after a dot has three digits.
      for (size_t at = dot; at != std::string::npos; at = text.find('.', at + 1)) {
        const size_t next = text.find('.', at + 1);
        if ((next == std::string::npos ? text.size() : next) - at - 1 != 3) return std::nullopt;
      }
      whole.erase(std::remove(whole.begin(), whole.end(), '.'), whole.end());
    }
  }
  if (!AllDigits(whole) || (comma != std::string::npos && cents.empty())) return std::nullopt;
  // At least one digit is kept, so "000" becomes "0" rather than empty.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  // Pads the cents to two digits, so "5" becomes "50" and an empty part becomes "00".
  cents.resize(2, '0');
  return whole + "," + cents;
}

// Options may come before or after the command. Command options are recorded in command_options
// and checked by allow once the command is known.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::optional<std::string> claims_file;
  std::vector<std::string> assignments;
  std::vector<std::string> positional;
  // Options of the commands, checked against the command once it is known.
  std::optional<int> operation;
  std::optional<std::string> installments, payer, sale_id, nsu, date, amount, category,
      idempotency_key;
  std::vector<std::string> command_options;

  Arguments list(args);
  while (!list.Done()) {
    const std::string& arg = list.Next();
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--url") {
      line.url_text = list.ValueOf(arg);
    } else if (arg == "--deployment") {
      line.deployment = list.ValueOf(arg);
    } else if (arg == "--ca") {
      line.ca_file = list.ValueOf(arg);
    } else if (arg == "--claims") {
      claims_file = list.ValueOf(arg);
    } else if (arg == "--claim") {
      assignments.push_back(list.ValueOf(arg));
    } else if (arg == "--key") {
      line.key = list.ValueOf(arg);
    } else if (arg == "--answers") {
      line.answers_file = list.ValueOf(arg);
    } else if (arg == "--debit" || arg == "--credit" || arg == "--pix" || arg == "--operation") {
      // Any second operation option is refused, even the same one twice.
      if (operation) throw UsageError("give one of --debit, --credit, --pix and --operation");
      operation = arg == "--debit"    ? kDebit
                  : arg == "--credit" ? kCredit
                  : arg == "--pix"    ? kPix
                                      : ParseCount(arg, list.ValueOf(arg));
      command_options.push_back(arg);
    } else if (arg == "--installments") {
      // Going through ParseCount and to_string turns "007" into "7" before it becomes a JSON
      // number.
      installments = std::to_string(ParseCount(arg, list.ValueOf(arg)));
      command_options.push_back(arg);
    } else if (arg == "--payer") {
      payer = list.ValueOf(arg);
      command_options.push_back(arg);
    } else if (arg == "--sale-id" || arg == "--sale") {
      sale_id = std::to_string(ParseCount(arg, list.ValueOf(arg)));
      // --sale is recorded as --sale-id, so allow has only one name to list.
      command_options.push_back("--sale-id");
    } else if (arg == "--nsu") {
      nsu = list.ValueOf(arg);
      command_options.push_back(arg);
    } else if (arg == "--date") {
      date = list.ValueOf(arg);
      command_options.push_back(arg);
    } else if (arg == "--amount") {
      amount = list.ValueOf(arg);
      command_options.push_back(arg);
    } else if (arg == "--category") {
      category = list.ValueOf(arg);
      command_options.push_back(arg);
    } else if (arg == "--idempotency-key") {
      idempotency_key = list.ValueOf(arg);
      // The key is checked here, whatever the command; allow then refuses it for commands that do
      // not take it.
      if (!IsIdempotencyKey(*idempotency_key)) {
        throw UsageError("--idempotency-key needs 1 to 255 visible ASCII characters");
      }
      command_options.push_back(arg);
    } else if (arg.starts_with("--")) {
      throw UsageError("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // Help returns before the URL, claims and command are checked, so --help works without a
  // command. An option that is missing its value has already thrown above.
  if (line.help) return line;

  const std::optional<ServiceUrl> url = ParseServiceUrl(line.url_text);
  if (!url) throw UsageError("--url needs a wss:// address such as wss://localhost:8443/");
  line.url = *url;
  try {
    line.claims = DefaultClaims();
    if (claims_file) {
      const JsonValue file_claims = ReadClaimsFile(*claims_file);
      for (const JsonMember& member : file_claims.members()) {
        // Claims from the file replace defaults of the same name. Claims the defaults lack are
        // added.
        line.claims.Set(member.name, member.value);
      }
    }
    for (const std::string& assignment : assignments) SetClaim(line.claims, assignment);
  } catch (const ClaimArgumentError& e) {
    throw UsageError(e.what());
  }

  if (positional.empty()) throw UsageError("missing command");
  line.command = positional[0];
  // arguments is the number of positionals the command takes after its own name: 1 for pay's
  // amount, 0 for the others.
  const auto allow = [&](std::initializer_list<std::string_view> allowed, size_t arguments) {
    for (const std::string& option : command_options) {
      if (std::find(allowed.begin(), allowed.end(), option) == allowed.end()) {
        throw UsageError(option + " does not apply to " + line.command);
      }
    }
    if (positional.size() > arguments + 1) {
      throw UsageError("unexpected argument \"" + positional[arguments + 1] + "\"");
    }
  };
  JsonValue request = JsonValue::Object();
  request.Add("route", "/transaction");
  if (line.command == "pay") {
    allow({"--debit", "--credit", "--pix", "--operation", "--installments", "--payer", "--sale-id",
           "--idempotency-key"},
          1);
    if (positional.size() < 2) throw UsageError("pay needs an amount, such as 10,00");
    const std::optional<std::string> value = NormaliseAmount(positional[1]);
    // The comparison uses the normalised text, so "0", "0.0" and "000,00" are all refused.
    if (!value || value == "0,00") {
      throw UsageError("the amount \"" + positional[1] + "\" is not an amount above zero");
    }
    const int code = operation.value_or(kDebit);
    request.Add("type", "transaction");
    request.Add("operation", code);
    request.Add("payer_name", payer.value_or("Consumidor"));
    if (sale_id) request.Add("sale_id", JsonValue::Number(*sale_id));
    request.Add("transaction_value", *value);
    if (installments) request.Add("number_of_installments", JsonValue::Number(*installments));
    line.description = "Paying " + *value +
                       (code == kDebit    ? " by debit card"
                        : code == kCredit ? " by credit card"
                        : code == kPix    ? " with PIX"
                                          : " (function " + std::to_string(code) + ")");
  } else if (line.command == "cancel") {
    allow({"--nsu", "--date", "--amount", "--operation", "--idempotency-key"}, 0);
    // An NSU made only of spaces is refused. Any other NSU is sent exactly as typed.
    if (!nsu || nsu->find_first_not_of(' ') == std::string::npos) {
      throw UsageError("cancel needs --nsu with the payment's NSU");
    }
    // A missing --date and an unreadable one get the same message.
    const std::optional<std::string> local_date = date ? LocalTransactionDate(*date) : std::nullopt;
    if (!local_date) {
      throw UsageError(
          "cancel needs --date with the payment's transaction_date_time (such as "
          "2025-03-05T17:07:09Z) or its local \"yyyy-mm-dd hh:mm:ss\"");
    }
    std::optional<std::string> value;
    // The amount is optional for cancel, and zero passes here, unlike for pay.
    if (amount && !(value = NormaliseAmount(*amount))) {
      throw UsageError("the amount \"" + *amount + "\" is not an amount");
    }
    request.Add("type", "cancellation");
    request.Add("operation", operation.value_or(kCancellation));
    request.Add("cancellation_nsu", *nsu);
    request.Add("transaction_date", *local_date);
    if (value) request.Add("transaction_value", *value);
    line.description = "Cancelling the payment with NSU " + *nsu + " of " + *local_date;
  } else if (line.command == "reprint") {
    allow({"--operation", "--idempotency-key"}, 0);
    request.Add("type", "reprint");
    request.Add("operation", operation.value_or(kReprintLast));
    line.description = "Reprinting a receipt";
  } else if (line.command == "status") {
    allow({"--idempotency-key", "--sale-id"}, 0);
    // Plain status leaves line.command as "status" and a request that holds only route
    // /transaction.
    if (idempotency_key && sale_id) throw UsageError("give one of --idempotency-key and --sale-id");
    if (idempotency_key || sale_id) {
      // Renaming the command to "outcome" replaces the request. The key given here names the
      // operation to look up and is sent as is; no new one is generated.
      line.command = "outcome";
      request = JsonValue::Object();
      request.Add("route", "/transaction/status");
      request.Add("type", "status");
      if (idempotency_key) request.Add("idempotency_key", *idempotency_key);
      if (sale_id) request.Add("sale_id", JsonValue::Number(*sale_id));
    }
  } else if (line.command == "history") {
    allow({"--date"}, 0);
    // Only the shape of the day is checked. Without --date no date is sent.
    if (date && !HasShape(*date, "dddd-dd-dd")) {
      throw UsageError("--date needs a day as \"yyyy-mm-dd\"");
    }
    request = JsonValue::Object();
    request.Add("route", "/transaction/history");
    request.Add("type", "history");
    if (date) request.Add("date", *date);
  } else if (line.command == "version") {
    allow({"--category"}, 0);
    if (category && *category != "service_exe" && *category != "clisitef_dll") {
      throw UsageError("--category is service_exe or clisitef_dll");
    }
    // The version command leaves the request holding only route /transaction; the categories to
    // ask about go in line.categories.
    line.categories = category ? std::vector<std::string>{*category}
                               : std::vector<std::string>{"service_exe", "clisitef_dll"};
  } else {
    throw UsageError("unknown command " + line.command);
  }
  // Only the commands that run an operation get an idempotency key. A generated key is stored in
  // line so it can be printed, and it is added last to the request.
  if (line.command == "pay" || line.command == "cancel" || line.command == "reprint") {
    line.idempotency_key = idempotency_key ? *idempotency_key : NewGuid();
    request.Add("idempotency_key", line.idempotency_key);
  }
  line.request = std::move(request);
  return line;
}

}  // namespace kestrom
