// A base fixture for tests that drive the controller as its clients do: a private program folder
// with throw-away certificates in "Certificado/" and the service's INI file, the controller
// TDmSitef on that folder with a steady clock the test moves on, and clients on in-memory
// channels to it.
//
// What the fixtures built on it choose: whether the folder gets the CliSiTef simulator library
// (InstallSimulator), the program file the controller reports (StartController) and when the
// controller starts. Tests may SetClock freely: the tear-down puts the system clock back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/dm_sitef.h"
#include "platform/ini_file.h"
#include "support/manual_clock.h"
#include "support/memory_channel.h"
#include "support/test_env.h"

namespace kestrom::test {

#ifdef KESTROM_BINARY_DIR
// The CliSiTef simulator library built with this tree.
inline constexpr char kSimulatorLibrary[] = KESTROM_BINARY_DIR "/dll/CliSiTef32I.dll";
#endif

// The error reply's text for `message`.
std::string Error(const std::string& message);
// A client's message with `route`, `type` and, when not empty, `session_uuid`.
std::string Message(const std::string& route, const std::string& type,
                    const std::string& session = "");

class ControllerTestServer : public ::testing::Test {
 protected:
  // `prefix` starts the name of the program folder.
  explicit ControllerTestServer(std::string prefix);

  // Makes the program folder, with "Certificado/" holding a CA and a server certificate, and
  // opens its INI file "SvcKestromSiTef.ini" (not written yet).
  void SetUp() override;
  // Closes client_, stops the controller, puts the system clock back, clears the simulator's
  // variables and removes the folder.
  void TearDown() override;

  // Copies `library` to "dll/CliSiTef32I.dll", in place of the one there.
  void InstallLibrary(const std::string& library);
  // Puts the simulator `library` in "dll/" and has it write its journal to JournalPath(). The
  // scenario variable is cleared: the simulator runs the scenario beside its library, or its
  // built-in one, until a test names another.
  void InstallSimulator(const std::string& library);
  std::string JournalPath() const { return dir_ + "journal.jsonl"; }

  // Creates the controller on the folder (`program_file` is the program whose version it
  // reports; see TDmSitef).
  void StartController(std::string program_file = {});
  // Destroys the controller. Nothing when it is not running.
  void StopController();

  // A new client of the controller.
  std::unique_ptr<MemoryClient> Connect();
  // Sends `text` on `client` (client_ when null) and gives the next message received, or
  // "<no reply>".
  std::string Ask(const std::string& text, ClientEnd* client = nullptr);
  // Sends `text`, then a message that is always answered, and gives what arrived before that
  // answer: every reply to `text`. Fails the test when the answer does not come (the connection
  // ended).
  std::vector<std::string> RepliesTo(const std::string& text, ClientEnd* client = nullptr);
  // RepliesTo(text) is empty: `text` got no reply and left the connection open.
  void ExpectNoReply(const std::string& text, ClientEnd* client = nullptr);
  // The "/session/start" message carrying `token`.
  static std::string StartMessage(const std::string& token);

  std::string dir_;  // the program folder, with a trailing "/"
  LogRecorder log_;  // the service log of the controller
  std::unique_ptr<IniFile> ini_;
  // Prompt time-outs and the waits between messages are measured on it.
  ManualSteadyClock steady_clock_;
  std::unique_ptr<TDmSitef> dm_;
  // The fixture's own connection, for fixtures that open one.
  std::unique_ptr<MemoryClient> client_;

 private:
  const std::string prefix_;
  uint64_t last_client_id_ = 0;
};

}  // namespace kestrom::test
