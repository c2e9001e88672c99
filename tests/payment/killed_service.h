// The service program run in the payment fixture's folder, killed with SIGKILL while an approved
// payment is still pending, and started again: on Linux the program of this build, and (from
// tests/windows_service) the Windows build's under Wine.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "payment_fixture.h"
#include "support/websocket_client.h"

namespace kestrom::test {

// A program started with `argv` (argv[0] looked up on PATH when it has no "/"), in `cwd` when it
// is not empty; its standard output and error are appended to dir/stdout and dir/stderr. Killed
// with SIGKILL at destruction. Throws std::runtime_error when it cannot be started.
class ServiceProcess {
 public:
  ServiceProcess(const std::string& dir, const std::vector<std::string>& argv,
                 const std::string& cwd = "");
  ~ServiceProcess() { Kill(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Ends the program at once, as a crash or a power cut would; waits for it.
  void Kill();

 private:
  pid_t pid_ = -1;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

class KilledServiceTest : public PaymentTest {
 protected:
  // The payment fixture, the program copied into the folder and a free port in the INI.
  void SetUp() override;

  // Starts the program in the folder.
  virtual std::unique_ptr<ServiceProcess> StartService();
  // Connects over TLS, trusting the folder's CA, once the program listens (the handshake done).
  std::unique_ptr<TestWebSocketClient> ConnectSocketWhenListening();
  std::unique_ptr<PosClient> ConnectWhenListening();

  // Everything the component logged so far, over every day's file.
  std::string ComponentLog() const;
  // The NSU (field 133) of the payment in the first backup file.
  std::string BackedUpNsu() const;

  // Starts the program again with an ordinary scenario and a session: the session start reports
  // the backed-up payment to the client as approved, with the reprint notice; the backup is gone
  // once the library was told to confirm it; the result is posted to the backend named by that
  // session start.
  void ExpectRecoveredAtNextStart();

  // A debit approved, its receipts sent, and the program killed while the library takes 30 s to
  // confirm it: the library was told nothing, no result was reported, and the next start reports
  // it (ExpectRecoveredAtNextStart).
  void KillAfterApprovalBeforeConfirmationAndRecover();

  int port_ = 0;  // the program's
};

}  // namespace kestrom::test
