// The listener's tests that rest on POSIX facilities: descriptor limits and a Node.js child.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "websocket/server_thread_fixture.h"

namespace kestrom {
namespace {

// Node's built-in WebSocket sends its handshake headers in lower case and checks the answer as
// RFC 6455 asks; it answers the server's pings itself but sends none.
TEST_F(ServerThreadTest, NodesBuiltInWebSocketConnectsAndIsServed) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  StartServer();
  const std::string script =
      "const ws = new WebSocket('wss://localhost:" + std::to_string(port_) +
      "/');"
      "ws.onopen = () => ws.send('from node');"
      "ws.onmessage = (e) => { console.log('got ' + e.data); ws.close(); };"
      "ws.onclose = () => { console.log('closed'); process.exit(0); };"
      "ws.onerror = (e) => { console.log('error ' + e.message); process.exit(1); };"
      "setTimeout(() => { console.log('timed out'); process.exit(2); }, 5000);";
  const std::string command = "NODE_EXTRA_CA_CERTS='" + dir_ +
                              "ca_cert.pem' node --experimental-websocket --no-warnings -e \"" +
                              script + "\" 2>&1";
  FILE* node = ::popen(command.c_str(), "r");
  ASSERT_NE(node, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, node) != nullptr) output += chunk;
  EXPECT_EQ(::pclose(node), 0) << output;
  EXPECT_EQ(output, "got from node\nclosed\n");
  EXPECT_TRUE(handler_.WaitDisconnects(1));
}

TEST_F(ServerThreadTest, AcceptFailuresAreLoggedOnceAMinuteAndTheListenerGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  // With a single free descriptor the sanitizers' own runtime fails and reports false errors.
  GTEST_SKIP() << "needs the process's descriptors to itself; runs in the plain build";
#endif
  StartServer();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for the client's socket only (a descriptor takes the lowest free number): the server's
  // accept then fails with EMFILE, again and again while the connection waits in the backlog.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit scarce = saved;
  scarce.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
  std::unique_ptr<TestWebSocketClient> client;
  try {
    client = TestWebSocketClient::ConnectTcp(port_);
  } catch (...) {
  }
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(client);
  size_t failures = 0;
  for (const std::string& line : log_.Lines()) {
    failures += line == "Erro ao aceitar conexão: Too many open files" ? 1 : 0;
  }
  EXPECT_EQ(failures, 1u) << ::testing::PrintToString(log_.Lines());
  // Once descriptors are free again, the waiting client is served.
  client->StartTls(Trusting());
  client->Handshake();
  client->SendText("accepted at last");
  EXPECT_EQ(client->ReadMessage(), "accepted at last");
}

}  // namespace
}  // namespace kestrom
