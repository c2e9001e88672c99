/*
 * Drives one session with the payment service over a WebSocket, showing what the service sends and
 * answering its prompts from typed or scripted lines. StartSession must come first so that
 * session_uuid_ is known; RunTransaction then sends the request and ends with FinishSession. Ask,
 * AskOutcome and FinishSession wait for a matching reply. Every wait runs through Pump, a single
 * poll loop over the socket, the answer source and the interrupt descriptor. HandleMessage routes
 * each incoming message into shared state: reply_ for the waiting call, result_ or request_error_
 * to end a transaction, and pending_ for the one open prompt that UseAnswers and AnswerPrompt
 * fill. The flags in_transaction_, outcome_asked_, can_cancel_, quit_armed_ and quit_ decide how
 * results, cancel words and Ctrl+C are treated.
 */
#include "conversation.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "controller/field_text.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "platform/text.h"
#include "qr_code.h"

namespace kestrom {

namespace {

using std::chrono::milliseconds;

// The error reply that reports a failed backend post; the request goes on and its result follows.
constexpr std::string_view kCallbackErrorPrefix = "Erro ao registrar transação: ";

constexpr std::string_view kResultHeading = "Result: ";

// Printed whenever the service reports that cancelling has become possible.
constexpr std::string_view kCanCancelHint =
    "(cancelling is possible now: type c and Enter, or press Ctrl+C)";

// Returns an empty string when the member is absent, so callers treat a missing member and an
// empty one alike.
std::string Field(const JsonValue& message, std::string_view name) {
  const JsonValue* value = message.Find(name);
  return value != nullptr ? JsonValueText(*value) : std::string();
}

// Compares the member's text with "true"; an absent member gives false.
bool IsTrue(const JsonValue& message, std::string_view name) {
  return Field(message, name) == "true";
}

// Lowers each byte on its own; the cast to unsigned char keeps bytes of multibyte UTF-8 characters
// from reaching tolower as negative values.
std::string AsciiLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return AsciiLower(std::string(a)) == AsciiLower(std::string(b));
}

// Characters, not bytes, of UTF-8 text.
size_t CharacterCount(std::string_view text) {
  // Counts every byte that is not a continuation byte (10xxxxxx); for example "Não" is 4 bytes but
  // 3 characters.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A menu option as the library writes it ("1:Magnetico/Chip") shown without its code.
std::string OptionLabel(const std::string& option) {
  // "1:Magnetico/Chip" gives "Magnetico/Chip"; "abc:def" and text with no colon, or a colon at the
  // start, come back unchanged.
  const size_t colon = option.find(':');
  if (colon == std::string::npos || colon == 0) return option;
  return AllDigits(std::string_view(option).substr(0, colon)) ? option.substr(colon + 1) : option;
}

std::vector<std::string> Options(const JsonValue& message) {
  std::vector<std::string> options;
  if (const JsonValue* list = message.Find("options")) {
    for (const JsonValue& option : list->items()) options.push_back(JsonValueText(option));
  }
  return options;
}

// A 1-based number within 1..count, or 0.
size_t OptionNumber(const std::string& text, size_t count) {
  // The cap of 4 digits keeps the value small enough for ParseInteger, so dereferencing its result
  // is fine. A result of 0 lets callers use it as a condition, for example "0" or "7" with 5
  // options.
  if (!AllDigits(text) || text.size() > 4) return 0;
  const auto number = static_cast<size_t>(*ParseInteger(text));
  return number >= 1 && number <= count ? number : 0;
}

// Accepts "c" or ":c" in any case, ignoring surrounding white space.
bool IsCancelWord(const std::string& line) {
  const std::string word = AsciiLower(Trim(line, kWhiteSpace));
  return word == "c" || word == ":c";
}

}  // namespace

// Keeps references, so the socket, answer source and stream must outlive the conversation;
// interrupt_fd is only polled and read.
Conversation::Conversation(WebSocketClient& socket, AnswerSource& answers, std::ostream& out,
                           int interrupt_fd)
    : socket_(socket), answers_(answers), out_(out), interrupt_fd_(interrupt_fd) {}

void Conversation::Send(const JsonValue& message) { socket_.SendText(WriteJson(message)); }

// Copies the members in order and inserts session_uuid right after "route", so {route, type}
// becomes {route, session_uuid, type}. Before StartSession has a session identifier, the request
// goes out without one.
JsonValue Conversation::WithSession(const JsonValue& request) const {
  JsonValue message = JsonValue::Object();
  for (const JsonMember& member : request.members()) {
    message.Add(member.name, member.value);
    if (member.name == "route" && !session_uuid_.empty()) {
      message.Add("session_uuid", session_uuid_);
    }
  }
  return message;
}

// A timeout becomes a ConnectionError, and an "error" reply becomes a ServiceError raised by Ask.
// session_uuid_ is empty if the reply lacks it.
JsonValue Conversation::StartSession(const std::string& token, milliseconds limit) {
  JsonValue request = JsonValue::Object();
  request.Add("route", "/session/start");
  request.Add("type", "session");
  request.Add("token", token);
  std::optional<JsonValue> reply = Ask(request, "session", limit);
  if (!reply) throw ConnectionError("the service did not answer the session start in time");
  session_uuid_ = Field(*reply, "session_uuid");
  return *std::move(reply);
}

std::optional<JsonValue> Conversation::Ask(const JsonValue& request, std::string_view reply_type,
                                           milliseconds limit) {
  // Cleared first so that a reply left from an earlier exchange cannot satisfy this wait.
  reply_.reset();
  Send(WithSession(request));
  // Besides the expected type and "error", a "result" counts while an outcome is asked, because
  // HandleMessage then stores it in reply_.
  const auto replied = [&] {
    const std::string type = reply_ ? Field(*reply_, "type") : "";
    return reply_ &&
           (type == reply_type || type == "error" || (outcome_asked_ && type == "result"));
  };
  const bool in_time = Pump(replied, Clock::now() + limit);
  // Checked before the timeout so that a quit raises StoppedError even when the deadline also
  // passed.
  if (quit_) throw StoppedError("stopped");
  if (!in_time) return std::nullopt;
  if (Field(*reply_, "type") == "error") throw ServiceError(Field(*reply_, "message"));
  return std::move(reply_);
}

std::optional<JsonValue> Conversation::AskOutcome(const JsonValue& request, milliseconds limit) {
  // Reset on every path, including exceptions, so that later results are not diverted into reply_.
  outcome_asked_ = true;
  std::optional<JsonValue> reply;
  try {
    reply = Ask(request, "transaction_status", limit);
  } catch (...) {
    outcome_asked_ = false;
    throw;
  }
  outcome_asked_ = false;
  // Shown here because HandleMessage only stored it while outcome_asked_ was set.
  if (reply && Field(*reply, "type") == "result") ShowResult(*reply, kResultHeading);
  return reply;
}

TransactionEnd Conversation::RunTransaction(const JsonValue& request) {
  in_transaction_ = true;
  can_cancel_ = false;
  result_.reset();
  request_error_.reset();
  Send(WithSession(request));
  // Waits with no deadline; it ends on a result, a request error, a quit, or throws when the
  // connection closes.
  Pump([&] { return result_ || request_error_; }, std::nullopt);
  if (quit_) return TransactionEnd::kQuit;
  // The session's end is answered once the request is over, after any further result.
  if (!FinishSession(milliseconds(15000))) {
    out_ << "(the service did not confirm the end of the session)\n";
  }
  in_transaction_ = false;
  // quit_ can also be set by a Ctrl+C during FinishSession's own wait.
  if (quit_) return TransactionEnd::kQuit;
  // Only a result whose status is "approved" counts; a request error or a missing result is not
  // approved.
  return result_ && Field(*result_, "status") == "approved" ? TransactionEnd::kApproved
                                                            : TransactionEnd::kNotApproved;
}

// Returns false on timeout or quit, and true once a "session" or "error" reply arrives.
bool Conversation::FinishSession(milliseconds limit) {
  JsonValue request = JsonValue::Object();
  request.Add("route", "/session/finish");
  request.Add("type", "session");
  reply_.reset();
  Send(WithSession(request));
  const auto replied = [&] {
    return reply_ && (Field(*reply_, "type") == "session" || Field(*reply_, "type") == "error");
  };
  return Pump(replied, Clock::now() + limit) && replied();
}

// Each pass first handles every buffered message, then the available answers, then checks quit,
// done, a closed connection and exhausted answers, and only then blocks in poll. A missing
// deadline waits for ever.
bool Conversation::Pump(const std::function<bool()>& done,
                        std::optional<Clock::time_point> deadline) {
  while (true) {
    if (std::optional<std::string> message = socket_.TakeMessage()) {
      HandleMessage(*message);
      continue;
    }
    UseAnswers();
    if (quit_) return false;
    if (done()) return true;
    if (connection_closed_) throw ConnectionError("the service closed the connection");
    // A prompt is open but no answer can come: an interactive source quits quietly, while scripted
    // answers raise AnswerError naming the prompt.
    if (pending_ && answers_.Exhausted()) {
      if (answers_.Interactive()) {
        quit_ = true;
        return false;
      }
      throw AnswerError("no answer left for: " + pending_->ask);
    }

    pollfd fds[3] = {
        {socket_.Fd(), POLLIN, 0}, {answers_.Fd(), POLLIN, 0}, {interrupt_fd_, POLLIN, 0}};
    int timeout = -1;
    // The socket may hold buffered input that poll cannot see, so poll must not block then.
    if (socket_.HasPendingInput()) {
      timeout = 0;
    } else if (deadline) {
      // Rounding up turns 0.4 ms left into 1 ms instead of 0, which would spin; the cap fits
      // poll's int argument.
      const auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) {
      throw ConnectionError(std::string("poll failed: ") + std::strerror(errno));
    }
    // On a timeout or EINTR with nothing buffered, the next pass rechecks the state and the
    // deadline.
    if (ready <= 0 && !socket_.HasPendingInput()) continue;
    if (fds[2].revents != 0) {
      char drained[64];
      // Reads full 64-byte chunks until a short read, so several pending presses lead to one
      // HandleInterrupt call.
      while (::read(interrupt_fd_, drained, sizeof drained) == sizeof drained) {
      }
      HandleInterrupt();
    }
    if (fds[1].revents != 0) answers_.ReadAvailable();
    if (fds[0].revents != 0 || socket_.HasPendingInput()) {
      // A false return marks the connection closed; Pump throws on the next pass, after the
      // messages already received are handled.
      connection_closed_ = !socket_.Receive();
    }
  }
}

void Conversation::HandleMessage(const std::string& text) {
  // Any message from the service disarms the quit, so only two Ctrl+C presses with no message
  // between them quit.
  quit_armed_ = false;
  const std::optional<JsonValue> parsed = ParseJson(text);
  // Text that is not a JSON object is printed as it came.
  if (!parsed || !parsed->IsObject()) {
    out_ << "Service: " << text << '\n' << std::flush;
    return;
  }
  const JsonValue& message = *parsed;
  const std::string type = Field(message, "type");
  if (type == "message") {
    const std::string shown = Field(message, "message");
    // A text identical to the previous one is not shown again; an empty text is not shown but
    // still becomes last_message_.
    if (!shown.empty() && shown != last_message_) ShowText(shown, "  ");
    last_message_ = shown;
  } else if (type == "menu") {
    ShowMenu(message);
  } else if (type == "collect") {
    ShowCollect(message);
  } else if (type == "question" || type == "confirmation") {
    ShowQuestion(message, type);
  } else if (type == "qrcode") {
    ShowQrCode(message);
  } else if (type == "can_cancel") {
    can_cancel_ = IsTrue(message, "can_cancel");
    if (can_cancel_) out_ << "  " << kCanCancelHint << '\n';
  } else if (type == "receipt") {
    ShowReceipt(message);
  } else if (type == "result") {
    // During an outcome request the result goes to reply_. Inside a transaction it is shown and
    // ends RunTransaction's wait. Otherwise it belongs to an earlier payment.
    if (outcome_asked_) {
      reply_ = message;  // AskOutcome shows it
    } else if (in_transaction_) {
      ShowResult(message, kResultHeading);
      result_ = message;
    } else {
      ShowResult(message, "Result of an earlier payment, reported by the service: ");
    }
  } else if (type == "error") {
    const std::string reason = Field(message, "message");
    out_ << "Service error: " << reason << '\n';
    // A failed backend post does not end the transaction because its result still follows, and
    // errors after a result are ignored. reply_ is still set so that Ask or FinishSession can see
    // the error.
    if (in_transaction_ && !result_ &&
        !std::string_view(reason).starts_with(kCallbackErrorPrefix)) {
      request_error_ = reason;
    }
    reply_ = message;
  } else {
    // Other types, such as "session" or "transaction_status", become the reply that Ask and
    // FinishSession wait for.
    reply_ = message;
  }
  out_ << std::flush;
}

void Conversation::ShowText(const std::string& text, std::string_view indent) {
  // The library separates lines with CR LF.
  size_t start = 0;
  // Splits on CR, LF or CR LF and indents each line. "A\r\nB" gives two lines, a trailing line
  // break adds an empty last line, and empty text prints one empty line.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out_ << indent << text.substr(start, end - start) << '\n';
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
}

void Conversation::ShowMenu(const JsonValue& message) {
  Prompt prompt;
  prompt.type = "menu";
  prompt.options = Options(message);
  const std::string title = Field(message, "title");
  out_ << (title.empty() ? "Menu:" : "Menu: " + title) << '\n';
  for (size_t i = 0; i < prompt.options.size(); ++i) {
    out_ << "  " << i + 1 << ") " << OptionLabel(prompt.options[i]) << '\n';
  }
  // With 3 options this reads "Choose 1-3 (v = back, c = cancel): ".
  prompt.ask = "Choose 1-" + std::to_string(prompt.options.size()) + " (v = back, c = cancel): ";
  Await(std::move(prompt));
}

void Conversation::ShowCollect(const JsonValue& message) {
  Prompt prompt;
  prompt.type = "collect";
  const JsonValue* minimum = message.Find("minimum_size");
  const JsonValue* maximum = message.Find("maximum_size");
  // atoi makes non-numeric text 0; a maximum of 0 turns the length check in AnswerPrompt off.
  prompt.minimum = minimum != nullptr ? std::atoi(JsonValueText(*minimum).c_str()) : 0;
  prompt.maximum = maximum != nullptr ? std::atoi(JsonValueText(*maximum).c_str()) : 0;
  const std::string kind = Field(message, "field_operation");
  prompt.secret = kind == "segurança";
  ShowText(Field(message, "title"), "");
  std::string ask = kind == "currency" ? "Type an amount such as 10,00" : "Type the value";
  if (prompt.maximum > 0) {
    // A minimum of 4 and maximum of 6 gives " (4 to 6 characters)"; 4 and 4 gives " (4
    // characters)".
    ask += prompt.minimum == prompt.maximum ? " (" + std::to_string(prompt.maximum) + " characters"
                                            : " (" + std::to_string(prompt.minimum) + " to " +
                                                  std::to_string(prompt.maximum) + " characters";
    ask += prompt.secret ? ", hidden as you type)" : ")";
  } else if (prompt.secret) {
    ask += " (hidden as you type)";
  }
  // Collect uses ":v" and ":c" so that plain "v" or "c" can still be typed as values.
  prompt.ask = ask + "; :v = back, :c = cancel: ";
  Await(std::move(prompt));
}

void Conversation::ShowQuestion(const JsonValue& message, const std::string& type) {
  Prompt prompt;
  prompt.type = type;
  prompt.options = Options(message);
  ShowText(Field(message, "message"), "");
  if (type == "confirmation") {
    prompt.ask = "Press Enter to continue: ";
  } else {
    std::string choices;
    for (const std::string& option : prompt.options) {
      if (!choices.empty()) choices += ", ";
      // Options "Sim" and "Não" give "s = Sim, n = Não".
      choices += AsciiLower(option.substr(0, 1)) + " = " + option;
    }
    prompt.ask = "Answer " + choices + ": ";
  }
  Await(std::move(prompt));
}

void Conversation::Await(Prompt prompt) {
  // Replaces any prompt still pending.
  pending_ = std::move(prompt);
  // Echo goes off before the person can see the question, so no typed character shows.
  if (pending_->secret) answers_.SetEcho(false);
  out_ << pending_->ask << std::flush;
}

void Conversation::ShowQrCode(const JsonValue& message) {
  const std::string data = Field(message, "data");
  out_ << "QR code: read it with the payer's bank app\n";
  // Draws only when answers are typed and stdout is a terminal; the data itself is always printed.
  if (answers_.Interactive() && ::isatty(STDOUT_FILENO) == 1) {
    if (std::optional<std::string> drawing = RenderQrCode(data)) out_ << *drawing;
  }
  out_ << data << '\n';
}

void Conversation::ShowReceipt(const JsonValue& message) {
  out_ << "--- Receipt, copy " << Field(message, "copy_number") << " ---\n";
  if (const JsonValue* lines = message.Find("data")) {
    for (const JsonValue& line : lines->items()) out_ << JsonValueText(line) << '\n';
  }
  out_ << "---\n";
}

void Conversation::ShowResult(const JsonValue& message, std::string_view heading) {
  out_ << heading << Field(message, "status") << " - " << Field(message, "message") << '\n';
  const JsonValue* items = message.Find("transaction_data");
  if (items == nullptr) return;
  for (const JsonValue& item : items->items()) {
    for (const JsonMember& member : item.members()) {
      if (member.name == "receipt") {
        std::string copies;
        for (const JsonValue& copy : member.value.items()) {
          copies += (copies.empty() ? "" : ", ") + Field(copy, "copy_number");
        }
        out_ << "  receipt copies: " << (copies.empty() ? "none" : copies) << '\n';
      } else {
        out_ << "  " << member.name << ": " << JsonValueText(member.value) << '\n';
      }
    }
  }
}

void Conversation::UseAnswers() {
  while (const std::string* line = answers_.Peek()) {
    if (pending_) {
      const std::string answer = *answers_.Next();
      // Scripted answers are echoed so the output reads as a transcript, with a secret shown as
      // one asterisk per character.
      if (!answers_.Interactive()) {
        out_ << (pending_->secret ? std::string(CharacterCount(answer), '*') : answer) << '\n';
      } else if (pending_->secret) {
        out_ << '\n';  // the Enter that was not echoed
      }
      const bool secret = pending_->secret;
      if (AnswerPrompt(answer)) {
        pending_.reset();
        if (secret) answers_.SetEcho(true);
      } else {
        // A rejected answer leaves the prompt pending and asks again, with echo still off for a
        // secret.
        out_ << pending_->ask;
      }
      out_ << std::flush;
      continue;
    }
    // With no prompt open, a cancel word cancels only when the service has allowed it.
    if (in_transaction_ && IsCancelWord(*line) && can_cancel_) {
      answers_.Next();
      RequestCancellation();
      continue;
    }
    // Scripted lines wait for the next prompt; stray typed lines are consumed and answered with a
    // notice.
    if (!answers_.Interactive()) return;  // kept for the next prompt
    answers_.Next();
    out_ << (in_transaction_ && IsCancelWord(*line) ? "Cancelling is not possible right now.\n"
                                                    : "(nothing is being asked right now)\n")
         << std::flush;
  }
}

// Returns true once an answer was sent and the prompt can close; false, possible only when answers
// are typed, keeps it open.
bool Conversation::AnswerPrompt(const std::string& line) {
  const Prompt& prompt = *pending_;
  const bool interactive = answers_.Interactive();
  const std::string word = Trim(line, kWhiteSpace);
  if (prompt.type == "confirmation") {
    // Any line confirms; its text is ignored.
    SendAnswer("confirmation", {});
    return true;
  }
  if (prompt.type == "menu") {
    const std::string lower = AsciiLower(word);
    if (lower == "v" || lower == ":v") {
      SendAnswer("menu", {{"response", ""}, {"back_menu", true}});
      return true;
    }
    if (lower == "c" || lower == ":c") {
      CancelPrompt();
      return true;
    }
    std::string response;
    // A number wins first, then the option or its label compared without case, so "2" or
    // "digitado" with options ["1:Magnetico/Chip", "2:Digitado"] sends "2:Digitado".
    if (const size_t number = OptionNumber(word, prompt.options.size())) {
      response = prompt.options[number - 1];
    } else {
      for (const std::string& option : prompt.options) {
        if (EqualsIgnoringCase(word, option) || EqualsIgnoringCase(word, OptionLabel(option))) {
          response = option;
          break;
        }
      }
    }
    if (response.empty()) {
      if (interactive) {
        out_ << "Type a number from 1 to " << prompt.options.size() << ".\n";
        return false;
      }
      response = word;  // sent as written; the service matches it against the options
    }
    SendAnswer("menu", {{"response", response}, {"back_menu", false}});
    return true;
  }
  if (prompt.type == "collect") {
    const std::string lower = AsciiLower(word);
    if (lower == ":v") {
      SendAnswer("collect", {{"typed", false}, {"back_menu", true}});
      return true;
    }
    if (lower == ":c") {
      CancelPrompt();
      return true;
    }
    // The untrimmed line is measured and sent, so surrounding spaces count as characters.
    const size_t length = CharacterCount(line);
    if (interactive && prompt.maximum > 0 &&
        (length < static_cast<size_t>(prompt.minimum) ||
         length > static_cast<size_t>(prompt.maximum))) {
      out_ << "Type " << prompt.minimum << " to " << prompt.maximum << " characters.\n";
      return false;
    }
    SendAnswer("collect", {{"typed", true}, {"response", line}});
    return true;
  }
  // A question: s, n or r (the first letter of the option), its number or its text.
  std::string response;
  const std::string lower = AsciiLower(word);
  for (size_t i = 0; i < prompt.options.size(); ++i) {
    const std::string& option = prompt.options[i];
    // "nao" matches "Não" because AsciiLower leaves the bytes of "ã" unchanged.
    const bool unaccented_no = option == "Não" && lower == "nao";
    if (lower == AsciiLower(option.substr(0, 1)) || lower == std::to_string(i + 1) ||
        EqualsIgnoringCase(word, option) || unaccented_no) {
      response = option;
      break;
    }
  }
  if (response.empty()) {
    if (interactive) {
      out_ << "Answer with one of the letters shown.\n";
      return false;
    }
    response = word;
  }
  SendAnswer("question", {{"response", response}});
  return true;
}

// Adds session_uuid directly rather than through WithSession, so it follows "route" even when
// empty.
void Conversation::SendAnswer(std::string_view type,
                              std::vector<std::pair<std::string, JsonValue>> fields) {
  JsonValue answer = JsonValue::Object();
  answer.Add("route", "/transaction");
  answer.Add("session_uuid", session_uuid_);
  answer.Add("type", std::string(type));
  for (auto& [name, value] : fields) answer.Add(name, std::move(value));
  Send(answer);
}

// Expects pending_ to be set. A menu is cancelled with an empty response and no back, a collect
// with typed false and no back.
void Conversation::CancelPrompt() {
  if (pending_->type == "menu") {
    SendAnswer("menu", {{"response", ""}, {"back_menu", false}});
  } else {
    SendAnswer("collect", {{"typed", false}, {"back_menu", false}});
  }
}

// Only sends the request; the transaction's outcome still arrives through the normal messages.
void Conversation::RequestCancellation() {
  JsonValue request = JsonValue::Object();
  request.Add("route", "/transaction/cancel");
  request.Add("session_uuid", session_uuid_);
  request.Add("type", "cancellation");
  Send(request);
  out_ << "Cancellation requested.\n" << std::flush;
}

void Conversation::HandleInterrupt() {
  out_ << '\n';
  // Outside a transaction, or on a second press with no service message between, Ctrl+C quits.
  if (quit_armed_ || !in_transaction_) {
    quit_ = true;
    return;
  }
  quit_armed_ = true;
  // An open menu or collect is answered with a cancellation and echo is restored; questions and
  // confirmations cannot be cancelled this way.
  if (pending_ && (pending_->type == "menu" || pending_->type == "collect")) {
    if (pending_->secret) answers_.SetEcho(true);
    CancelPrompt();
    pending_.reset();
    out_ << "Answered with a cancellation.\n" << std::flush;
    return;
  }
  if (!pending_ && can_cancel_) {
    RequestCancellation();
    return;
  }
  out_ << "Cancelling is not possible right now. Press Ctrl+C again to quit (the service then "
          "undoes what it has not confirmed).\n"
       << std::flush;
}

}  // namespace kestrom
