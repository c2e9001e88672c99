// A status query held inside the library (a library that forwards to the simulator and waits on
// FIFOs) while other requests and connections come and go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "session_server.h"

namespace kestrom::test {
namespace {

using TefStatusTest = SessionServer;

// FIFOs through which the PIN-pad gate library tells that its query started and is let go.
class PinPadGate {
 public:
  explicit PinPadGate(const std::string& dir) : dir_(dir) {
    EXPECT_EQ(mkfifo((dir_ + "entered").c_str(), 0600), 0);
    EXPECT_EQ(mkfifo((dir_ + "release").c_str(), 0600), 0);
    // Opened without waiting for the library, which then finds a reader.
    entered_ = open((dir_ + "entered").c_str(), O_RDONLY | O_NONBLOCK);
    setenv("KESTROM_TEST_PINPAD_GATE", dir_.c_str(), 1);
  }
  // Lets a query that is still held go on, so that a failed test does not leave a connection
  // thread waiting for ever.
  ~PinPadGate() {
    unsetenv("KESTROM_TEST_PINPAD_GATE");
    if (held_) Release();
    close(entered_);
  }

  // Waits until the library's query has started; false after five seconds.
  bool WaitEntered() {
    pollfd fd{entered_, POLLIN, 0};
    char byte;
    held_ = poll(&fd, 1, 5000) == 1 && read(entered_, &byte, 1) == 1;
    return held_;
  }
  // Lets the query go on.
  void Release() {
    held_ = false;
    const int fd = open((dir_ + "release").c_str(), O_WRONLY);
    const char byte = 1;
    EXPECT_EQ(write(fd, &byte, 1), 1);
    close(fd);
  }

 private:
  std::string dir_;
  int entered_ = -1;
  bool held_ = false;
};

TEST_F(TefStatusTest, AStatusRequestWhileAnotherRequestIsBusyIsRefusedAtOnce) {
  InstallLibrary(kPinPadGateLibrary);
  const std::string session = OpenSession();
  PinPadGate gate(dir_);
  // The first query holds the controller busy inside the library.
  client_->SendText(Message("/pinpad/status", "status", session));
  ASSERT_TRUE(gate.WaitEntered());

  const auto other = Connect();
  EXPECT_EQ(RepliesTo(Message("/pinpad/status", "status", session), other.get()),
            std::vector<std::string>{
                R"({"type":"error","message":"Opera\u00E7\u00E3o TEF em andamento."})"});

  gate.Release();
  EXPECT_EQ(client_->ReadMessage().value_or("<no reply>"),
            R"({"type":"status","status":"connected","message":"PinPad conectado"})");
  EXPECT_EQ(Journal("VerificaPresencaPinPad").size(), 1u);
  // No longer busy: the other client is answered now.
  unsetenv("KESTROM_TEST_PINPAD_GATE");
  EXPECT_EQ(RepliesTo(Message("/pinpad/status", "status", session), other.get()),
            std::vector<std::string>{
                R"({"type":"status","status":"connected","message":"PinPad conectado"})"});
}

TEST_F(TefStatusTest, AClosedConnectionUndoesPendingTransactionsOnlyAfterTheRunningRequest) {
  InstallLibrary(kPinPadGateLibrary);
  const std::string session = OpenSession();
  const auto undone = [this] {
    return ReadFile(dm_->ComponentLogPath()).find("CancelarTransacoesPendentesClass") !=
           std::string::npos;
  };
  ASSERT_FALSE(undone());
  PinPadGate gate(dir_);
  client_->SendText(Message("/pinpad/status", "status", session));
  ASSERT_TRUE(gate.WaitEntered());

  auto other = Connect();
  other->SendClose();
  ASSERT_TRUE(other->WaitClosed());
  // The controller knows of the disconnect; the undo waits for the query: nothing may be undone
  // meanwhile.
  const auto quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < quiet_until) {
    ASSERT_FALSE(undone());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  gate.Release();
  EXPECT_EQ(client_->ReadMessage().value_or("<no reply>"),
            R"({"type":"status","status":"connected","message":"PinPad conectado"})");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!undone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(undone());
}

}  // namespace
}  // namespace kestrom::test
