/*
 * Test fixture that runs the controller in a temporary program folder, with test certificates and
 * an ini file, on a free port, and connects one client to it. TDmSitef answers every message the
 * server thread receives. Ask sends one text and reads one reply. RepliesTo sends a probe message
 * with no route after the text and gathers replies until the probe's known error comes back,
 * relying on replies arriving in the order the messages were sent.
 */
#include "controller_server.h"

#include <filesystem>

#include "controller/message_envelope.h"
#include "platform/paths.h"
#include "support/test_certificates.h"

namespace kestrom::test {

void ControllerServer::SetUp() {
  dir_ = MakeTempDir("controller");
  ASSERT_TRUE(ForceDirectories(dir_ + "Certificado"));
  MakeTestCertificates(dir_ + "Certificado/");
  ini_ = std::make_unique<IniFile>(dir_ + "SvcKestromSiTef.ini");
  // dm_ keeps using the ini_ it is given, so ini_ must be created before it and released after it.
  dm_ = std::make_unique<TDmSitef>(dir_, *ini_, log_.Sink());
  port_ = PickFreePort();
  ServerThreadOptions options;
  options.port = port_;
  options.certificate_dir = dir_ + "Certificado/";
  options.log = log_.Sink();
  // The server only borrows dm_ through this raw pointer, which is why TearDown stops and joins
  // the server before releasing dm_.
  options.handler = dm_.get();
  server_ = std::make_unique<TServerThread>(std::move(options));
  server_->Start();
  ASSERT_TRUE(server_->WaitForActivation());
  client_ = Connect();
}

void ControllerServer::TearDown() {
  client_.reset();
  if (server_) {
    server_->Deactivate();
    server_->WaitFor();
    server_.reset();
  }
  dm_.reset();
  SetClock(nullptr);
  std::filesystem::remove_all(dir_);
}

std::unique_ptr<TestWebSocketClient> ControllerServer::Connect() {
  auto client = TestWebSocketClient::Connect(port_);
  const std::string answer = client->Handshake();
  // A WebSocket upgrade is accepted with status 101; the whole answer is printed when it is
  // missing.
  EXPECT_NE(answer.find("101"), std::string::npos) << answer;
  return client;
}

std::string ControllerServer::Ask(const std::string& text, TestWebSocketClient* client) {
  if (client == nullptr) client = client_.get();
  client->SendText(text);
  // An empty optional means no message arrived, and "<no reply>" makes the comparison fail with
  // readable text.
  return client->ReadMessage().value_or("<no reply>");
}

std::vector<std::string> ControllerServer::RepliesTo(const std::string& text,
                                                     TestWebSocketClient* client) {
  if (client == nullptr) client = client_.get();
  // A message without a route is always refused with this error, so its arrival marks the end of
  // the replies to text.
  const std::string probe_answer = Error("Campo route nao encontrado.");
  client->SendText(text);
  client->SendText(R"({"type":"probe"})");
  std::vector<std::string> replies;
  for (;;) {
    std::optional<std::string> message = client->ReadMessage();
    if (!message) {
      ADD_FAILURE() << "the connection gave no answer after " << text;
      return replies;
    }
    if (*message == probe_answer) return replies;
    replies.push_back(std::move(*message));
  }
}

void ControllerServer::ExpectNoReply(const std::string& text, TestWebSocketClient* client) {
  EXPECT_EQ(RepliesTo(text, client), std::vector<std::string>{}) << "after " << text;
}

std::string Error(const std::string& message) { return BuildErrorMessage(message); }

}  // namespace kestrom::test
