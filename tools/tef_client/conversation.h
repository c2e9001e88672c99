// The exchange with the service over one connection, as the point-of-sale application carries it
// on: the session, one request at a time, and, while a TEF request runs, every menu, field,
// question, confirmation, message, QR code, receipt and result shown to the person, with what they
// type sent back as the answer the service expects.
//
// One thread does everything: it polls the connection, the answer source and the interrupt
// descriptor (which becomes readable on Ctrl+C) together, so a cancellation can be typed while the
// service waits for the card.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "answer_source.h"
#include "net/json_value.h"
#include "platform/types.h"
#include "websocket_client.h"

namespace kestrom {

// The service answered a request with an error reply; the message is the service's text.
class ServiceError : public Exception {
 public:
  using Exception::Exception;
};

// The answers ran out (or were closed) while the service waited for one; the message names the
// prompt.
class AnswerError : public Exception {
 public:
  using Exception::Exception;
};

// The person quit (Ctrl+C) while waiting for a reply outside a TEF request.
class StoppedError : public Exception {
 public:
  using Exception::Exception;
};

// How a TEF request ended for this client.
enum class TransactionEnd {
  kApproved,     // the last result's status was "approved"
  kNotApproved,  // a result with another status, or an error reply that ended the request
  kQuit,         // the person quit before the end (the connection should be closed)
};

class Conversation {
 public:
  using Clock = std::chrono::steady_clock;

  // Borrows the connection, the answer source and the interrupt descriptor (-1 for none); writes
  // what the person sees to `out`.
  Conversation(WebSocketClient& socket, AnswerSource& answers, std::ostream& out, int interrupt_fd);

  // Sends "/session/start" with `token` and waits up to `limit` for the reply, showing the
  // progress messages and any result the service reports meanwhile (a payment of an earlier run
  // that it recovered). Returns the reply. Throws ServiceError with the service's error text,
  // ConnectionError when the connection fails or the reply does not come in time, StoppedError
  // when the person quits.
  JsonValue StartSession(const std::string& token, std::chrono::milliseconds limit);

  // Sends `request` (route, type and fields; the session identifier is added after the route)
  // and waits up to `limit` for the reply whose `type` is `reply_type`. Throws ServiceError for
  // an error reply, ConnectionError when the connection fails and StoppedError when the person
  // quits; nothing on time-out.
  std::optional<JsonValue> Ask(const JsonValue& request, std::string_view reply_type,
                               std::chrono::milliseconds limit);

  // Sends the "/transaction/status" `request` and waits up to `limit` for its reply: the
  // operation's "result", which it shows as RunTransaction shows a result, or a
  // "transaction_status". Returns the reply; nothing on time-out. Throws as Ask does.
  std::optional<JsonValue> AskOutcome(const JsonValue& request, std::chrono::milliseconds limit);

  // Sends the "/transaction" `request` (the session identifier is added after the route) and
  // relays its dialogue until its result, or an error reply that ends it, then finishes the
  // session, which the service answers once the request is over; a second result arriving
  // before that replaces the first. Throws ConnectionError, and AnswerError when the answers run
  // out while a prompt waits.
  TransactionEnd RunTransaction(const JsonValue& request);

  // Sends "/session/finish" and waits up to `limit` for its reply; false when none came.
  bool FinishSession(std::chrono::milliseconds limit);

  const std::string& SessionUuid() const { return session_uuid_; }

 private:
  struct Prompt {
    std::string type;  // "menu", "collect", "question" or "confirmation"
    std::vector<std::string> options;
    int minimum = 0;
    int maximum = 0;
    bool secret = false;
    std::string ask;  // the line that asks for the answer
  };

  // Handles what arrives until `done()` holds, the person quits, or `deadline` passes (false
  // then). Throws ConnectionError when the connection fails or closes first.
  bool Pump(const std::function<bool()>& done, std::optional<Clock::time_point> deadline);
  void HandleMessage(const std::string& text);
  void HandleInterrupt();
  // Uses the lines that have arrived: answers the pending prompt, or cancels on "c".
  void UseAnswers();
  // Sends the answer `line` to the pending prompt; false when a person typed something that is
  // not an answer to it (they are asked again).
  bool AnswerPrompt(const std::string& line);
  void SendAnswer(std::string_view type, std::vector<std::pair<std::string, JsonValue>> fields);
  // The answer that cancels the pending menu or field.
  void CancelPrompt();
  void RequestCancellation();
  JsonValue WithSession(const JsonValue& request) const;
  void Send(const JsonValue& message);

  void ShowText(const std::string& text, std::string_view indent);
  void ShowMenu(const JsonValue& message);
  void ShowCollect(const JsonValue& message);
  void ShowQuestion(const JsonValue& message, const std::string& type);
  void ShowQrCode(const JsonValue& message);
  void ShowReceipt(const JsonValue& message);
  // Shows a "result" after `heading`, then its transaction items.
  void ShowResult(const JsonValue& message, std::string_view heading);
  // Shows the line that asks for the answer and waits for it.
  void Await(Prompt prompt);

  WebSocketClient& socket_;
  AnswerSource& answers_;
  std::ostream& out_;
  const int interrupt_fd_;

  std::string session_uuid_;
  bool in_transaction_ = false;  // a TEF request was sent and its session not yet finished
  bool can_cancel_ = false;      // the service last said cancelling is possible
  std::optional<Prompt> pending_;
  std::string last_message_;  // the last progress text shown, so repeats are not shown again
  std::optional<JsonValue> result_;
  std::optional<std::string> request_error_;  // an error reply that ended the running request
  std::optional<JsonValue> reply_;            // the last reply to a request
  bool outcome_asked_ = false;                // AskOutcome waits: a "result" is its reply
  bool quit_ = false;
  bool quit_armed_ = false;  // a second Ctrl+C quits
  bool connection_closed_ = false;
};

}  // namespace kestrom
