/*
 * Tests the POSIX side of the service layer. InstallService writes a systemd unit into the folder
 * named by KESTROM_UNIT_DIR, and the tests check its quoting, escaping and fixed service settings.
 * ServiceControl::Run drives a ServiceEvents object. ScriptedService raises one scripted signal
 * per turn of its run loop and records every event it gets. The recorded list therefore shows how
 * each signal was handled in the state the service was in at the time.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "app/service_test_util.h"
#include "platform/service_control.h"
#include "platform/types.h"

namespace kestrom {
namespace {

class UnitFileTest : public ::testing::Test {
 protected:
  // The third argument 1 overwrites any existing value. TearDown unsets it so no later test writes
  // into this deleted folder.
  void SetUp() override { setenv("KESTROM_UNIT_DIR", folder_.c_str(), 1); }
  void TearDown() override { unsetenv("KESTROM_UNIT_DIR"); }
  const test::ScopedTempDir dir_;
  const std::string& folder_ = dir_.path;
};

TEST_F(UnitFileTest, InstallQuotesTheProgramAndDescriptionReplacesTheDisplayName) {
  // The executable path has a space, a '%', a '$' and a '"', and each of these is escaped
  // differently in the unit.
  const std::string path = InstallService({"Svc", "Svc", "/opt/a b/100%/$x\"y"});
  EXPECT_EQ(path, folder_ + "Svc.service");
  EXPECT_TRUE(SetServiceDescription("Svc", "Servidor - 50% pronto"));
  const std::string unit = test::ReadWholeFile(path);
  // Inside ExecStart the path is double-quoted, '"' gets a backslash, '%' is doubled because
  // systemd reads it as a specifier, and '$' is left as it is.
  EXPECT_NE(unit.find("\nExecStart=\"/opt/a b/100%%/$x\\\"y\"\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("Description=Svc\n"), std::string::npos) << unit;
  // rfind with position 0 only matches at the start, so the unit must begin with [Unit] and the
  // new description. The description doubles '%' too.
  EXPECT_EQ(unit.rfind("[Unit]\nDescription=Servidor - 50%% pronto\n", 0), 0u) << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos) << unit;

  EXPECT_NE(unit.find("\n[Install]\nWantedBy=multi-user.target\n"), std::string::npos) << unit;

  EXPECT_EQ(UninstallService("Svc"), path);
  // Once the unit is gone, a second uninstall throws, and setting a description returns false
  // instead of creating a file.
  EXPECT_THROW(UninstallService("Svc"), Exception);
  EXPECT_FALSE(SetServiceDescription("Svc", "nada"));
  EXPECT_EQ(test::ReadWholeFile(path), "<missing>");
}

TEST_F(UnitFileTest, TheServiceRestartsAfterAFailureAndWritesOnlyInItsFolder) {
  struct Row {
    std::string executable;
    std::string service_section;  // from ExecStart= to the comment line
  };
  const Row rows[] = {
      {"/opt/kestrom/SvcKestromSiTef",
       "ExecStart=\"/opt/kestrom/SvcKestromSiTef\"\n"
       "WorkingDirectory=/opt/kestrom\n"
       "Restart=on-failure\nUMask=0077\nLimitNOFILE=4096\nNoNewPrivileges=yes\n"
       "ProtectSystem=strict\n"
       "ReadWritePaths=\"/opt/kestrom\"\n"
       "PrivateTmp=yes\n"},
      // "%" starts a substitution; systemd takes "$" in these paths as it is.
      {"/opt/a b/1$\"%/Svc",
       "ExecStart=\"/opt/a b/1$\\\"%%/Svc\"\n"
       "WorkingDirectory=/opt/a b/1$\"%%\n"
       "Restart=on-failure\nUMask=0077\nLimitNOFILE=4096\nNoNewPrivileges=yes\n"
       "ProtectSystem=strict\n"
       "ReadWritePaths=\"/opt/a b/1$\\\"%%\"\n"
       "PrivateTmp=yes\n"},
  };
  for (const Row& row : rows) {
    const std::string unit = test::ReadWholeFile(InstallService({"Svc", "Svc", row.executable}));
    const size_t start = unit.find("ExecStart=");
    // Only the service section is compared, up to the "# Stop:" comment line that follows it.
    const size_t end = unit.find("# Stop:");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << unit;
    EXPECT_EQ(unit.substr(start, end - start), row.service_section) << row.executable;
  }
  // A line end or another control character in the path would end a unit line early.
  for (const std::string executable : {"/opt/a\nExecStartPre=/bin/x/Svc", "/opt/a\tb/Svc"}) {
    EXPECT_THROW(InstallService({"Svc", "Svc", executable}), Exception) << executable;
  }
}

// Records the events; its run loop raises the signals given to it, one per turn.
class ScriptedService : public ServiceEvents {
 public:
  explicit ScriptedService(std::vector<int> signals) : signals_(std::move(signals)) {}
  void ServiceStart(bool& Started) override {
    events.push_back("start");
    Started = start_result;
  }
  void ServiceStop(bool& Stopped) override {
    events.push_back("stop");
    // Results are used up one per stop call; once the list is empty every stop succeeds. With
    // {false, true}, the first stop is refused and the second is accepted.
    Stopped = stop_results.empty() || stop_results.front();
    if (!stop_results.empty()) stop_results.erase(stop_results.begin());
  }
  void ServicePause(bool&) override { events.push_back("pause"); }
  void ServiceContinue(bool&) override { events.push_back("continue"); }
  void ServiceExecute(ServiceControl& Sender) override {
    events.push_back("execute");
    size_t next = 0;
    // ProcessRequests turns the signals already received into events. Terminated is checked again
    // right after it, so the loop ends without raising a signal that has no script entry.
    while (!Sender.Terminated()) {
      Sender.ProcessRequests();
      if (Sender.Terminated()) break;
      ASSERT_LT(next, signals_.size()) << "the loop did not end after the last signal";
      // raise sends the signal to this process. WaitForRequest then waits up to 100 ms, which lets
      // the next ProcessRequests see the request.
      raise(signals_[next++]);
      Sender.WaitForRequest(std::chrono::milliseconds(100));
    }
  }

  std::vector<std::string> events;
  bool start_result = true;
  std::vector<bool> stop_results;

 private:
  std::vector<int> signals_;
};

TEST(ServiceControlTest, SignalsBecomeEventsThatFitTheState) {
  ServiceControl control;
  // Continue while running and a second pause while paused are ignored; SIGINT stops like SIGTERM.
  ScriptedService service({SIGUSR2, SIGUSR1, SIGUSR1, SIGUSR2, SIGINT});
  EXPECT_TRUE(control.Run(service));
  EXPECT_EQ(service.events,
            (std::vector<std::string>{"start", "execute", "pause", "continue", "stop"}));
}

TEST(ServiceControlTest, AFailedStopKeepsTheServiceRunning) {
  ServiceControl control;
  // Traced: the first SIGTERM calls stop, which fails, so the loop goes on. SIGUSR1 then pauses,
  // and the second SIGTERM stops the service even though it is paused.
  ScriptedService service({SIGTERM, SIGUSR1, SIGTERM});
  service.stop_results = {false, true};
  EXPECT_TRUE(control.Run(service));
  EXPECT_EQ(service.events,
            (std::vector<std::string>{"start", "execute", "stop", "pause", "stop"}));
}

TEST(ServiceControlTest, AFailedStartSkipsTheRunLoop) {
  ServiceControl control;
  ScriptedService service({});
  service.start_result = false;
  EXPECT_FALSE(control.Run(service));
  EXPECT_EQ(service.events, std::vector<std::string>{"start"});
  // `control` is still alive here, so creating a second ServiceControl at the same time throws.
  EXPECT_THROW(ServiceControl second, Exception);
}

}  // namespace
}  // namespace kestrom
