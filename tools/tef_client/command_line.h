// The tef-client command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/json_value.h"
#include "platform/types.h"
#include "websocket_client.h"

namespace kestrom {

// A mistake in the command line or in a file it names; ends the program with its message and a
// pointer to --help.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

extern const char kTefClientUsage[];

struct CommandLine {
  bool help = false;
  ServiceUrl url;
  std::string url_text = "wss://localhost:8443/";
  std::optional<std::string> deployment;  // nothing: look for the deployment (FindDeployment)
  std::optional<std::string> ca_file;     // nothing: the deployment's CA
  JsonValue claims;                       // the defaults, then the file, then each --claim
  std::optional<std::string> key;         // the token key; nothing: the deployment's
  std::optional<std::string> answers_file;

  // "pay", "cancel", "reprint", "status" (of the PIN pad), "outcome" ("status" naming an
  // operation), "history" or "version".
  std::string command;
  // For pay, cancel and reprint: the "/transaction" request without the session identifier; for
  // outcome and history, the "/transaction/status" or "/transaction/history" request.
  JsonValue request;
  // For pay, cancel and reprint: the request's idempotency_key (--idempotency-key, else a new
  // GUID), so that running the command again with it is a safe retry.
  std::string idempotency_key;
  std::string description;              // what the request does, for the person
  std::vector<std::string> categories;  // for version
};

// Reads the arguments (without the program name). Throws UsageError naming the mistake.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// `text` as an amount in the service's form: digits, "," and two decimals ("10,00"). Accepts
// "10", "10,5", "10.50", "1.234,56" and "1234.56"; nothing for anything else.
std::optional<std::string> NormaliseAmount(const std::string& text);

// The claims a session token carries unless told otherwise: a session with the simulator.
JsonValue DefaultClaims();

}  // namespace kestrom
