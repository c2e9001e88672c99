// Runs the tef-client program as a process against a fake service: a real TLS listener whose
// handler plays a scripted exchange on the connection thread, the way the service sends prompts
// and reads the answers while a request runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/field_text.h"
#include "controller/token_key.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/socket.h"
#include "service/client_connection.h"
#include "service/frame_codec.h"
#include "service/handshake.h"
#include "service/server_thread.h"
#include "service/tls_context.h"
#include "service/websocket_wire.h"
#include "support/test_certificates.h"
#include "support/test_env.h"

namespace kestrom {
namespace {

#ifdef TEF_CLIENT_TOOL

using namespace std::chrono_literals;

// The session id the fake service hands out; tests expect it back in every transaction message and
// in the client's printed lines.
constexpr char kSession[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// One step of the service's side of a request: send a message, read the client's next one, or
// close the connection.
struct Step {
  // kSend uses `send`; kRead waits up to 10 s for the client's next message and records it; kClose
  // ends the connection and the rest of the script.
  enum class Kind { kSend, kRead, kClose } kind;
  std::string send;
};
// The builders scripts are written with; only Send fills the text.
Step Send(std::string json) { return {Step::Kind::kSend, std::move(json)}; }
Step Read() { return {Step::Kind::kRead, {}}; }
Step Close() { return {Step::Kind::kClose, {}}; }

// Answers "/session/start" and "/session/finish" like the service, and plays `script` for the
// first other message (the request). Records every message the client sends, in order.
class ScriptedService : public IConnectionHandler {
 public:
  // The script is replayed in full for every message whose route is neither session route, not
  // only for the first one.
  explicit ScriptedService(std::vector<Step> script) : script_(std::move(script)) {}

  // The key the session token must be signed with.
  std::string key = std::string(kSharedTokenKey);

  // The reply to /session/start; a test may replace it after Serve and before the client connects,
  // as the refused-session case does.
  std::string session_reply =
      std::string(R"({"type":"session","status":"created","message":"Sess\u00E3o criada com )") +
      R"(sucesso.","expiration":"2025-03-05T17:37:09.123Z","session_uuid":")" + kSession +
      R"(","store_code":"00000000","terminal_number":"AG000100"})";

  // Runs on the connection thread. The message is recorded before anything is answered, so
  // Received() keeps arrival order. A message that doesn't parse or has no route gets an empty
  // name and falls to the script branch.
  void RouteTargeting(ClientConnection& connection, std::string text) override {
    Record(text);
    const std::optional<JsonValue> message = ParseJson(text);
    const JsonValue* route = message ? message->Find("route") : nullptr;
    const std::string name = route != nullptr ? route->text() : "";
    if (name == "/session/start") {
      // The token is checked against `key`; TokenVerified() is true only when VerifyJWT gives a
      // token whose Verified is set.
      const std::optional<JsonWebToken> token =
          VerifyJWT(JsonValueText(*message->Find("token")), key);
      {
        // Both results are stored under one lock, so the test thread reads them as a pair.
        std::lock_guard<std::mutex> lock(lock_);
        token_verified_ = token && token->Verified;
        // Claims are not passed through Record, so they keep the writer's \/ escapes, as the
        // Claims expectation shows.
        if (token) claims_ = WriteJson(token->Claims);
      }
      // The session reply goes out whether or not the token verified; tests look at
      // TokenVerified() to tell.
      connection.SendClientMessage(session_reply);
    } else if (name == "/session/finish") {
      connection.SendClientMessage(
          R"({"type":"session","status":"finished","message":"Sess\u00E3o finalizada com sucesso."})");
    } else {
      // Steps run in order on this thread; a send never waits for the client, so several prompts
      // can be queued before the next Read.
      for (const Step& step : script_) {
        if (step.kind == Step::Kind::kSend) {
          connection.SendClientMessage(step.send);
        } else if (step.kind == Step::Kind::kClose) {
          // Returning here skips the remaining steps; the client sees the connection end in the
          // middle of its request.
          connection.Close();
          return;
        } else {
          std::string answer;
          // A missing answer is recorded as "(no answer)". This keeps the message count and makes
          // the gap show in a failed comparison.
          Record(connection.ReadMessage(answer, 10s) ? answer : "(no answer)");
        }
      }
    }
  }

  // Every message received so far, with "\/" read as "/" (the client writes its JSON with the
  // system's writer, which escapes "/"), so expectations read as the protocol's examples.
  std::vector<std::string> Received() const {
    // A copy, so the test thread can look while the connection thread still records.
    std::lock_guard<std::mutex> lock(lock_);
    return received_;
  }
  std::string Claims() const {
    std::lock_guard<std::mutex> lock(lock_);
    return claims_;
  }
  bool TokenVerified() const {
    std::lock_guard<std::mutex> lock(lock_);
    return token_verified_;
  }

 private:
  void Record(std::string text) {
    for (size_t at = 0; (at = text.find("\\/", at)) != std::string::npos;) text.erase(at, 1);
    std::lock_guard<std::mutex> lock(lock_);
    received_.push_back(std::move(text));
  }

  // Only read after construction, so the connection thread uses it without the lock.
  const std::vector<Step> script_;
  mutable std::mutex lock_;
  std::vector<std::string> received_;  // guarded by lock_
  std::string claims_;                 // guarded by lock_
  bool token_verified_ = false;        // guarded by lock_
};

// A service that answers the WebSocket handshake with a ping and records, raw, what the client
// sends after it until it sends a pong or 10 s pass; then it closes the connection. Serves one
// connection, on its own thread.
class PingingService {
 public:
  // Members are built in declaration order, with thread_ last. The context, listener, socket and
  // buffer therefore exist before Serve runs, and the port is already bound before the test spawns
  // the client.
  PingingService(const std::string& certificate_dir, int port)
      : ctx_(NewTlsServerContext(certificate_dir)),
        listener_(ListenOnEveryAddress(port, 4)),
        thread_([this] { Serve(); }) {}
  // Joins so the serving thread never outlives the members it uses; Serve ends on its own time
  // limit.
  ~PingingService() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the connection to end; the opcodes of the frames the client sent after the
  // handshake, each with its unmasked payload.
  std::vector<std::pair<int, std::string>> Frames() {
    // Joining first hands received_ to this thread, since only Serve writes it.
    if (thread_.joinable()) thread_.join();
    return Decode(received_);
  }

 private:
  // Splits client frames into opcode and payload, each frame read as header, 4-byte mask key, then
  // payload. A length of 126 takes the next two bytes, e.g. 0xFE 0x01 0x00 gives 256 with a 4-byte
  // header. A 127 length or an incomplete frame stops decoding, so a partial buffer yields only
  // the whole frames before it.
  static std::vector<std::pair<int, std::string>> Decode(std::string_view rest) {
    std::vector<std::pair<int, std::string>> frames;
    while (rest.size() >= 2) {
      const auto byte = [&rest](size_t i) { return static_cast<unsigned char>(rest[i]); };
      size_t length = byte(1) & 0x7F;
      size_t header = 2;
      // With fewer than four bytes the 126 stays as the length, and the size check below then
      // stops the loop.
      if (length == 126 && rest.size() >= 4) {
        length = byte(2) << 8 | byte(3);
        header = 4;
      }
      if (length == 127 || rest.size() < header + 4 + length) break;
      std::string payload(rest.substr(header + 4, length));
      // Unmasks in place: payload byte i is XORed with key byte i % 4, the key sitting right after
      // the header.
      for (size_t i = 0; i < length; ++i) payload[i] ^= rest[header + i % 4];
      // Only the low four bits of the first byte are kept; FIN and the reserved bits are dropped.
      frames.emplace_back(byte(0) & 0x0F, std::move(payload));
      rest.remove_prefix(header + 4 + length);
    }
    return frames;
  }

  // Waits at most 100 ms for `events` on the connection.
  void Wait(short events) const {
    // poll's result is ignored; the callers loop on their deadline and retry the TLS call either
    // way.
    pollfd entry{static_cast<int>(socket_.Handle()), events, 0};
    ::poll(&entry, 1, 100);
  }

  void Serve() {
    // One deadline bounds the TLS handshake, the request read and the wait for the pong; the
    // accept below waits up to its own 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto waiting = [&] { return std::chrono::steady_clock::now() < deadline; };
    pollfd listening{static_cast<int>(listener_.Handle()), POLLIN, 0};
    // With no client it returns, and Frames() then finds no frames.
    if (::poll(&listening, 1, 10000) != 1) return;
    // Kept in a member so that Wait() can poll the connection.
    socket_ = std::move(AcceptConnection(listener_).socket);
    // The connection is closed however serving ends, after its TLS object is gone.
    struct Closer {
      Socket& socket;
      ~Closer() { socket.Close(); }
    } closer{socket_};
    const SslPtr ssl = NewSocketSsl(ctx_.get(), socket_.Handle());
    int result = 0;
    // SSL_accept is retried after waiting in whichever direction OpenSSL asks for; any other error
    // ends serving.
    while ((result = SSL_accept(ssl.get())) != 1 && waiting()) {
      const int error = SSL_get_error(ssl.get(), result);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return;
      Wait(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN);
    }
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos && waiting()) {
      const int read = SSL_read(ssl.get(), chunk, sizeof chunk);
      if (read > 0) request.append(chunk, static_cast<size_t>(read));
      // A failed or empty read waits up to 100 ms before trying again, whatever the error was.
      if (read <= 0) Wait(POLLIN);
    }
    std::smatch key;
    // The key is matched case-insensitively, up to the carriage return that ends its header line.
    std::regex_search(request, key,
                      std::regex("Sec-WebSocket-Key: *([^\r]*)\r", std::regex::icase));
    // The 101 response and a ping carrying "hi" go out in one write, so the ping follows the
    // handshake at once.
    const std::string answer =
        BuildHandshakeResponse(GenerateSecWebSocketAccept(key[1].str()), "") +
        EncodeFrame(websocket::kOpPing, "hi");
    SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
    // Everything the client sends is collected, and the whole buffer is decoded again after each
    // read. Serving stops at the first pong, at a closed connection or at any TLS error other than
    // wanting to read.
    while (waiting()) {
      const int read = SSL_read(ssl.get(), chunk, sizeof chunk);
      if (read > 0) {
        received_.append(chunk, static_cast<size_t>(read));
        const auto frames = Decode(received_);
        if (std::any_of(frames.begin(), frames.end(),
                        [](const auto& frame) { return frame.first == websocket::kOpPong; })) {
          return;
        }
      } else if (const int error = SSL_get_error(ssl.get(), read); error == SSL_ERROR_WANT_READ) {
        Wait(POLLIN);
      } else {
        return;
      }
    }
  }

  const SslCtxPtr ctx_;
  const Socket listener_;
  Socket socket_;         // the connection; the server thread's
  std::string received_;  // the server thread's until it ends
  std::thread thread_;
};

// status stays -1 when the child had to be killed, as WaitChild reports it.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file in binary; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits for the child `pid` at most `limit`; kills it when it does not end. Its exit status, or
// -1 when it had to be killed.
int WaitChild(pid_t pid, std::chrono::milliseconds limit) {
  // A pidfd polls readable once the child ends, so the wait needs no signal handling or sleep
  // loop.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd entry{pidfd, POLLIN, 0};
  const bool ended = ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
  ::close(pidfd);
  // A killed child is still reaped below, so no zombie is left.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal rather than by exit also gives -1.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TefClient : public ::testing::Test {
 protected:
  // Each test gets its own folder with certificates, a free port and a deployment whose ini sets
  // server_port only.
  void SetUp() override {
    dir_ = test::MakeTempDir("tef_client");
    test::MakeTestCertificates(dir_);
    port_ = test::PickFreePort();
    std::filesystem::create_directories(dir_ + "deployment");
    std::ofstream(dir_ + "deployment/SvcKestromSiTef.ini") << "[sitef]\nserver_port=8443\n";
  }

  void TearDown() override {
    // The server thread stops before the folder holding its certificates is removed.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Starts the fake service playing `script`.
  ScriptedService& Serve(std::vector<Step> script) {
    // Tests that serve again reset server_ first, since a running server holds a pointer to the
    // service replaced here.
    service_ = std::make_unique<ScriptedService>(std::move(script));
    ServerThreadOptions options;
    options.port = port_;
    options.certificate_dir = dir_;
    options.handler = service_.get();
    server_ = std::make_unique<TServerThread>(options);
    server_->Start();
    // A failed start is only recorded; the test goes on and the client's connection then fails.
    EXPECT_TRUE(server_->WaitForActivation());
    return *service_;
  }

  // The host is localhost, the name the certificate checks in these tests expect.
  std::string Url() const { return "wss://localhost:" + std::to_string(port_) + "/"; }
  std::string Ca() const { return dir_ + "ca_cert.pem"; }

  // Written in binary, so the answers keep exactly the line endings the test gives.
  std::string WriteAnswers(const std::string& lines) {
    const std::string path = dir_ + "answers.txt";
    std::ofstream(path, std::ios::binary) << lines;
    return path;
  }

  // Runs the client with --url and --ca of the fake service and a deployment without token_key
  // (the built-in key) before `args`; standard input is the file `stdin_path` (or /dev/null).
  ToolRun Tool(std::vector<std::string> args, const std::string& stdin_path = "/dev/null",
               bool connect = true) {
    // Without `connect`, only the given arguments are passed; this serves command-line checks, a
    // deployment's own CA and key, and connection failures.
    if (connect) {
      args.insert(args.begin(),
                  {"--url", Url(), "--ca", Ca(), "--deployment", dir_ + "deployment"});
    }
    // argv[0] is the tool's path; the pointers in argv point into `args`, which lives until the
    // spawn is done.
    args.insert(args.begin(), TEF_CLIENT_TOOL);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = dir_ + "out";
    const std::string err = dir_ + "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from `stdin_path`; stdout and stderr are truncated into files in the test folder
    // and read back once the child ends.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // The child inherits this process's environment, so a TZ set by a test reaches it.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    // Up to 60 s; a client that hangs is killed and gives status -1.
    run.status = WaitChild(pid, 60s);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  std::string dir_;
  int port_ = 0;
  std::unique_ptr<ScriptedService> service_;
  std::unique_ptr<TServerThread> server_;
};

// Builds a client message on the transaction route. For example,
// Answer(R"("type":"confirmation")") gives
// {"route":"/transaction","session_uuid":"<kSession>","type":"confirmation"}.
std::string Answer(const std::string& rest) {
  return std::string(R"({"route":"/transaction","session_uuid":")") + kSession + "\"," + rest + "}";
}

// The last message of each session, sent after the result.
const std::string kFinish = std::string(R"({"route":"/session/finish","session_uuid":")") +
                            kSession + R"(","type":"session"})";

// An approved result with a full transaction; tests that care only about the request answer every
// command with it.
const std::string kApproved =
    R"({"type":"result","status":"approved","message":"Transa\u00E7\u00E3o TEF conclu\u00EDda )"
    R"(com sucesso.","transaction_data":[{"sale_id":7,"operation":"credit","card_number":)"
    R"("411111******1111","nsu_code":"000001","transaction_value":1234.5,"receipt":[)"
    R"({"copy_number":1,"data":["VIA CLIENTE"]},{"copy_number":2,"data":["VIA LOJA"]}],)"
    R"("payment_id":42,"company_id":1}]})";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An operation request without its idempotency_key, which must come last and be a new GUID;
// the key goes to `key`.
std::string WithoutKey(const std::string& request, std::string* key = nullptr) {
  // The key must be the last field and an uppercase version-4 GUID: a 4 starts the third group,
  // and 8, 9, A or B starts the fourth. The greedy ^(.*) takes everything before it.
  static const std::regex kKeyed(
      R"re(^(.*),"idempotency_key":"([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})"\}$)re");
  std::smatch match;
  if (!std::regex_match(request, match, kKeyed)) {
    ADD_FAILURE() << "no new idempotency_key at the end of " << request;
    // On a mismatch the request comes back whole, so the comparison that follows fails as well and
    // shows it.
    return request;
  }
  if (key != nullptr) *key = match[2];
  return match[1].str() + "}";
}

// The answers file takes the prompts in script order: "2" the menu, "03" the installments, "1234"
// the security code, "s" the question and an empty line the confirmation.
TEST_F(TefClient, PaymentShowsEveryPromptKindAndSendsTheAnswersTheServiceExpects) {
  ScriptedService& service = Serve({
      Send(
          R"({"type":"message","message":"Insira ou passe o cartao","options":[],"can_cancel":false})"),
      Send(
          R"({"type":"menu","title":"Forma","options":["1:Credito","2:Debito"],"can_cancel":false,"back_menu":false})"),
      Read(),
      Send(
          R"({"type":"collect","title":"Forneca o numero de parcelas","minimum_size":1,"maximum_size":2,"field_type":505,"field_operation":"string","can_cancel":false,"back_menu":false,"typed":true})"),
      Read(),
      Send(
          R"({"type":"collect","title":"Codigo de seguranca","minimum_size":3,"maximum_size":4,"field_type":514,"field_operation":"seguran\u00E7a","can_cancel":false,"back_menu":false,"typed":true})"),
      Read(),
      Send(
          R"({"type":"question","message":"Confirma?","options":["Sim","N\u00E3o"],"can_cancel":false})"),
      Read(),
      Send(R"({"type":"qrcode","data":"00020101021226850014br.gov.bcb.pix6304ABCD"})"),
      Send(R"({"type":"can_cancel","can_cancel":true})"),
      Send(R"({"type":"can_cancel","can_cancel":false})"),
      Send(
          R"({"type":"confirmation","message":"Transacao aprovada\r\nRetire o cartao","options":["Ok"],"can_cancel":false})"),
      Read(),
      Send(R"({"type":"receipt","copy_number":1,"data":["VIA CLIENTE","VALOR: 1234,50"]})"),
      Send(R"({"type":"receipt","copy_number":2,"data":["VIA LOJA"]})"),
      Send(
          R"({"type":"error","message":"Erro ao registrar transa\u00E7\u00E3o: Request Error refused"})"),
      Send(kApproved),
  });
  // "1.234,5" is written with a dot for thousands and a comma for decimals, and the request is
  // expected to carry "1234,50"; with --credit the expected operation is 3.
  const ToolRun run = Tool({"--answers", WriteAnswers("2\n03\n1234\ns\n\n"), "--claim",
                            "operator=Ana", "--claim", "sale_id=7", "pay", "1.234,5", "--credit",
                            "--installments", "3", "--payer", "Ana Souza", "--sale-id", "7"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;

  EXPECT_TRUE(service.TokenVerified());
  EXPECT_EQ(
      service.Claims(),
      R"({"ip_address":"127.0.0.1","store_code":"00000000","secctional_code":"0001",)"
      R"("operator":"Ana","sale_id":7,"company_id":1,"callback_url":"https:\/\/localhost:8080\/",)"
      R"("additional_parameters":""})");
  const std::vector<std::string> received = service.Received();
  // Eight messages: the session start, the request, five answers and the session finish. The
  // message, qrcode, can_cancel, receipt and error replies take no answer.
  ASSERT_EQ(received.size(), 8u) << run.out;
  EXPECT_TRUE(received[0].starts_with(R"({"route":"/session/start","type":"session","token":")"));
  std::string key;
  EXPECT_EQ(WithoutKey(received[1], &key),
            Answer(R"("type":"transaction","operation":3,"payer_name":"Ana Souza",)"
                   R"("sale_id":7,"transaction_value":"1234,50",)"
                   R"("number_of_installments":3)"));
  // The menu answer carries the whole option text, number included.
  EXPECT_EQ(received[2], Answer(R"("type":"menu","response":"2:Debito","back_menu":false)"));
  EXPECT_EQ(received[3], Answer(R"("type":"collect","typed":true,"response":"03")"));
  EXPECT_EQ(received[4], Answer(R"("type":"collect","typed":true,"response":"1234")"));
  EXPECT_EQ(received[5], Answer(R"("type":"question","response":"Sim")"));
  // A confirmation answer has no response field; the empty line only acknowledges it.
  EXPECT_EQ(received[6], Answer(R"("type":"confirmation")"));
  EXPECT_EQ(received[7], kFinish);

  // What the client prints for each prompt and reply, in script order; each part is only checked
  // to appear somewhere in stdout.
  const std::string expected_screen[] = {
      "Session 3F2504E0-4F89-11D3-9A0C-0305E82C3301 started (store 00000000, terminal "
      "AG000100).\n",
      "Paying 1234,50 by credit card (idempotency key " + key + ") ...\n",
      "  Insira ou passe o cartao\n",
      "Menu: Forma\n  1) Credito\n  2) Debito\nChoose 1-2 (v = back, c = cancel): 2\n",
      "Forneca o numero de parcelas\nType the value (1 to 2 characters); :v = back, :c = "
      "cancel: 03\n",
      "Codigo de seguranca\nType the value (3 to 4 characters, hidden as you type); :v = back, "
      ":c = cancel: ****\n",
      "Confirma?\nAnswer s = Sim, n = Não: s\n",
      "QR code: read it with the payer's bank app\n00020101021226850014br.gov.bcb.pix6304ABCD\n",
      "(cancelling is possible now: type c and Enter, or press Ctrl+C)\n",
      "Transacao aprovada\nRetire o cartao\nPress Enter to continue: \n",
      "--- Receipt, copy 1 ---\nVIA CLIENTE\nVALOR: 1234,50\n---\n",
      "Service error: Erro ao registrar transação: Request Error refused\n",
      "Result: approved - Transação TEF concluída com sucesso.\n  sale_id: 7\n  operation: "
      "credit\n  card_number: 411111******1111\n  nsu_code: 000001\n  transaction_value: "
      "1234,5\n  receipt copies: 1, 2\n  payment_id: 42\n  company_id: 1\n",
  };
  for (const std::string& part : expected_screen) EXPECT_TRUE(Contains(run.out, part)) << part;
  // Elsewhere 1234 only appears before a comma, so "1234\n" could only come from echoing the code.
  EXPECT_FALSE(Contains(run.out, "1234\n")) << "the security code is shown";
}

TEST_F(TefClient, BackCancelAndTypedAnswersTakeTheServicesShape) {
  const std::string menu =
      R"({"type":"menu","title":"","options":["1:Credito","2:Debito"],"can_cancel":false,"back_menu":false})";
  const std::string collect =
      R"({"type":"collect","title":"Valor","minimum_size":1,"maximum_size":12,"field_type":146,"field_operation":"currency","can_cancel":false,"back_menu":false,"typed":true})";
  const std::string question =
      R"({"type":"question","message":"Deseja realmente cancelar esta opera\u00E7\u00E3o?","options":["Sim","N\u00E3o","Reimprimir"],"can_cancel":false})";
  struct Case {
    std::string line;
    std::string prompt;
    std::string answer;
  };
  // Expected menu answers: v and c give an empty response with back_menu true or false, " DEBITO "
  // picks "2:Debito", and "9:Outro" is sent as typed. Collect needs a leading colon for back and
  // cancel, which send typed false. A question takes an initial, a word or an option number.
  const Case cases[] = {
      {"v", menu, R"("type":"menu","response":"","back_menu":true)"},
      {"c", menu, R"("type":"menu","response":"","back_menu":false)"},
      {" DEBITO ", menu, R"("type":"menu","response":"2:Debito","back_menu":false)"},
      {"9:Outro", menu, R"("type":"menu","response":"9:Outro","back_menu":false)"},
      {":v", collect, R"("type":"collect","typed":false,"back_menu":true)"},
      {":c", collect, R"("type":"collect","typed":false,"back_menu":false)"},
      {"12,50", collect, R"("type":"collect","typed":true,"response":"12,50")"},
      {"n", question, R"("type":"question","response":"N\u00E3o")"},
      {"nao", question, R"("type":"question","response":"N\u00E3o")"},
      {"r", question, R"("type":"question","response":"Reimprimir")"},
      {"3", question, R"("type":"question","response":"Reimprimir")"},
  };
  std::vector<Step> script;
  std::string lines;
  for (const Case& c : cases) {
    script.push_back(Send(c.prompt));
    script.push_back(Read());
    lines += c.line + "\n";
  }
  // The script ends with a canceled result, so the run exits with 1.
  script.push_back(Send(
      R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada."})"));
  ScriptedService& service = Serve(std::move(script));
  const ToolRun run = Tool({"--answers", WriteAnswers(lines), "pay", "10"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> received = service.Received();
  // Three more than the cases: the session start and the request come before the answers, which
  // therefore start at index 2, and the finish comes after.
  ASSERT_EQ(received.size(), std::size(cases) + 3) << run.out;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(received[i + 2], Answer(cases[i].answer)) << "answer \"" << cases[i].line << "\"";
  }
  EXPECT_TRUE(Contains(run.out, "Result: canceled - Transação TEF não realizada.\n"));
  // The collect prompt with field_operation "currency" is expected to ask for an amount in the
  // 10,00 form.
  EXPECT_TRUE(Contains(run.out, "Type an amount such as 10,00 (1 to 12 characters)"));
  EXPECT_TRUE(Contains(run.out, "Answer s = Sim, n = Não, r = Reimprimir: "));
}

// Answers from standard input (not a terminal): "c" waits until cancelling is possible; the
// second result, sent after the first, decides the exit status.
TEST_F(TefClient, CancelWaitsForCanCancelAndTheLastResultCounts) {
  ScriptedService& service = Serve({
      Send(
          R"({"type":"message","message":"Insira ou passe o cartao","options":[],"can_cancel":false})"),
      Send(R"({"type":"can_cancel","can_cancel":true})"),
      Read(),
      Send(
          R"({"type":"confirmation","message":"Opera\u00E7\u00E3o cancelada pelo operador","options":[],"can_cancel":false})"),
      Read(),
      Send(
          R"({"type":"result","status":"unauthorized","message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada."})"),
      Send(
          R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada."})"),
  });
  // Answers come from standard input rather than --answers. "c" must wait for the can_cancel
  // message, and "ok" answers the confirmation.
  const ToolRun run = Tool({"pay", "10,00", "--pix"}, WriteAnswers("c\nok\n"));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> received = service.Received();
  // Five messages: start, request, cancellation, the confirmation answer and finish.
  ASSERT_EQ(received.size(), 5u) << run.out;
  // The cancellation goes on its own route and carries no idempotency key.
  EXPECT_EQ(received[2], std::string(R"({"route":"/transaction/cancel","session_uuid":")") +
                             kSession + R"(","type":"cancellation"})");
  EXPECT_EQ(received[3], Answer(R"("type":"confirmation")"));
  // The finish follows both results, so the client keeps reading after the first one.
  EXPECT_EQ(received[4], kFinish);
  EXPECT_TRUE(Contains(run.out, "Cancellation requested.\n"));
  EXPECT_TRUE(Contains(run.out, "Result: unauthorized"));
  EXPECT_TRUE(Contains(run.out, "Result: canceled"));
}

TEST_F(TefClient, EachCommandSendsItsRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string request;
  };
  // Each command's request as expected, without its key. Amounts get a comma and two decimals:
  // "0010.5" becomes "10,50" and "1.000" becomes "1000,00". Expected operations: 122 for --pix,
  // 200 for cancel by default, 114 for reprint by default.
  const Case cases[] = {
      {{"pay", "10"},
       R"("type":"transaction","operation":2,"payer_name":"Consumidor","transaction_value":"10,00")"},
      {{"pay", "0010.5", "--pix"},
       R"("type":"transaction","operation":122,"payer_name":"Consumidor","transaction_value":"10,50")"},
      {{"pay", "1.000", "--operation", "3", "--installments", "1"},
       R"("type":"transaction","operation":3,"payer_name":"Consumidor","transaction_value":"1000,00","number_of_installments":1)"},
      {{"cancel", "--nsu", "000123", "--date", "2025-03-05 14:07:09", "--amount", "10,5"},
       R"("type":"cancellation","operation":200,"cancellation_nsu":"000123","transaction_date":"2025-03-05 14:07:09","transaction_value":"10,50")"},
      {{"cancel", "--operation", "110", "--nsu", "7", "--date", "2025-03-05"},
       R"("type":"cancellation","operation":110,"cancellation_nsu":"7","transaction_date":"2025-03-05")"},
      // A result's transaction_date_time is UTC: an hour after midnight there is the evening
      // before at the till (TZ is three hours behind UTC below).
      {{"cancel", "--nsu", "7", "--date", "2025-03-05T01:07:09Z"},
       R"("type":"cancellation","operation":200,"cancellation_nsu":"7","transaction_date":"2025-03-04 22:07:09")"},
      {{"cancel", "--nsu", "7", "--date", "2025-03-05T01:07:09.250-03:00"},
       R"("type":"cancellation","operation":200,"cancellation_nsu":"7","transaction_date":"2025-03-05 01:07:09")"},
      {{"reprint"}, R"("type":"reprint","operation":114)"},
      {{"reprint", "--operation", "113"}, R"("type":"reprint","operation":113)"},
  };
  const char* const tz = std::getenv("TZ");
  const std::string saved_tz = tz != nullptr ? tz : "";
  // "<-03>3" names the zone -03 and puts local time 3 h behind UTC. A Z time of 01:07:09 thus
  // becomes 22:07:09 the day before, while a time given at -03:00 stays 01:07:09 with its fraction
  // dropped.
  setenv("TZ", "<-03>3", 1);
  for (const Case& c : cases) {
    // A new server for each case, so received[1] is this command's request.
    ScriptedService& service = Serve({Send(kApproved)});
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 0) << c.request << run.out << run.err;
    const std::vector<std::string> received = service.Received();
    ASSERT_GE(received.size(), 2u) << run.out;
    EXPECT_EQ(WithoutKey(received[1]), Answer(c.request));
    server_.reset();
  }
  // TZ is put back as it was found, or unset if it was unset, so later tests in this process see
  // the same zone.
  if (tz != nullptr) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

TEST_F(TefClient, AGivenIdempotencyKeyIsSentAsItIsAndEachCommandMakesANewOne) {
  // Two separate reprint runs must each generate their own key.
  std::string keys[2];
  for (std::string& key : keys) {
    ScriptedService& service = Serve({Send(kApproved)});
    EXPECT_EQ(Tool({"reprint"}).status, 0);
    WithoutKey(service.Received().at(1), &key);
    server_.reset();
  }
  EXPECT_NE(keys[0], keys[1]);

  ScriptedService& service = Serve({Send(kApproved)});
  // A given key is sent unchanged, slash included, in the generated key's place at the end.
  const ToolRun run = Tool({"pay", "10", "--idempotency-key", "pdv-7/venda-1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(service.Received().at(1),
            Answer(R"("type":"transaction","operation":2,"payer_name":"Consumidor",)"
                   R"("transaction_value":"10,00","idempotency_key":"pdv-7/venda-1")"));
}

TEST_F(TefClient, StatusOfAnOperationShowsItsOutcome) {
  struct Case {
    std::vector<std::string> args;
    std::string query;
    std::string reply;
    int status;
    std::string screen;
  };
  // Expected exit statuses: 0 for approved, 1 for canceled, and 3 when the service answers with a
  // transaction_status instead of a result.
  const Case cases[] = {
      {{"status", "--idempotency-key", "K-1"},
       R"("idempotency_key":"K-1")",
       kApproved,
       0,
       "Result: approved - Transação TEF concluída com sucesso.\n  sale_id: 7\n"},
      {{"status", "--sale-id", "7"},
       R"("sale_id":7)",
       R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada.","transaction_data":[]})",
       1,
       "Result: canceled - Transação TEF não realizada.\n"},
      {{"status", "--sale", "7"},
       R"("sale_id":7)",
       R"({"type":"transaction_status","status":"running"})",
       3,
       "Outcome: running - the operation still runs; ask again in a moment.\n"},
      {{"status", "--idempotency-key", "K-2"},
       R"("idempotency_key":"K-2")",
       R"({"type":"transaction_status","status":"unknown"})",
       3,
       "Outcome: unknown - the service has no result for this operation.\n"},
  };
  for (const Case& c : cases) {
    ScriptedService& service = Serve({Send(c.reply)});
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, c.status) << c.query << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.screen)) << run.out;
    const std::vector<std::string> received = service.Received();
    // Three messages: start, the status query and finish; the query's only field besides route,
    // session and type is its selector.
    ASSERT_EQ(received.size(), 3u) << run.out;
    EXPECT_EQ(received[1], std::string(R"({"route":"/transaction/status","session_uuid":")") +
                               kSession + R"(","type":"status",)" + c.query + "}");
    EXPECT_EQ(received[2], kFinish);
    server_.reset();
  }
}

// Columns are padded to their widest entry plus two spaces; e.g. operation is 14 wide for
// "cancellation". Values get a comma and two decimals (10.5 becomes 10,50), and an empty NSU
// leaves blanks.
TEST_F(TefClient, HistoryPrintsTheDayAsATable) {
  ScriptedService& service = Serve({Send(
      R"({"type":"transaction_history","date":"2026-12-13","operations":[)"
      R"({"time":"14:07:09","sale_id":1234,"operation":"transaction","function":2,"value":10.5,)"
      R"("nsu":"000123","state":"confirmed","backend":"delivered","backend_attempts":1},)"
      R"({"time":"14:30:00","sale_id":7,"operation":"cancellation","function":200,"value":1000,)"
      R"("nsu":"","state":"failed","backend":"none","backend_attempts":0}]})")});
  ToolRun run = Tool({"history", "--date", "2026-12-13"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(service.Received().at(1),
            std::string(R"({"route":"/transaction/history","session_uuid":")") + kSession +
                R"(","type":"history","date":"2026-12-13"})");
  EXPECT_TRUE(Contains(
      run.out,
      "Operations on 2026-12-13:\n"
      "time      sale  operation     function  value    NSU     state      backend    attempts\n"
      "14:07:09  1234  transaction   2         10,50    000123  confirmed  delivered  1\n"
      "14:30:00  7     cancellation  200       1000,00          failed     none       0\n"))
      << run.out;
  server_.reset();

  ScriptedService& empty =
      Serve({Send(R"({"type":"transaction_history","date":"2026-12-12","operations":[]})")});
  // Without --date the request has no date field, and the day printed is the one the reply names.
  run = Tool({"history"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(empty.Received().at(1),
            std::string(R"({"route":"/transaction/history","session_uuid":")") + kSession +
                R"(","type":"history"})");
  EXPECT_TRUE(Contains(run.out, "No operations on 2026-12-12.\n")) << run.out;
}

TEST_F(TefClient, StatusAndVersion) {
  ScriptedService& service =
      Serve({Send(R"({"type":"status","status":"connected","message":"PinPad conectado"})")});
  // status with no other option asks for the PIN pad's state on /pinpad/status.
  ToolRun run = Tool({"status"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "PIN pad: PinPad conectado (connected)\n")) << run.out;
  ASSERT_EQ(service.Received().size(), 3u);
  EXPECT_EQ(service.Received()[1], std::string(R"({"route":"/pinpad/status","session_uuid":")") +
                                       kSession + R"(","type":"status"})");
  server_.reset();

  // The version route needs no session: each request is answered by the script in turn.
  ScriptedService& versions = Serve({Send(
      R"({"type":"version","category":"service_exe","version":"1.0.0.0","updating":false})")});
  run = Tool({"version", "--category", "service_exe"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "service_exe: 1.0.0.0\n")) << run.out;
  // Only the request arrives; no session start or finish surrounds it.
  ASSERT_EQ(versions.Received().size(), 1u);
  EXPECT_EQ(versions.Received()[0],
            R"({"route":"/version","type":"version","category":"service_exe"})");
}

// With no --ca, the client is expected to trust Certificado/ca_cert.pem in the deployment and sign
// with the ini's token_key.
TEST_F(TefClient, TrustsTheDeploymentsCaAndSignsWithItsKey) {
  const std::string deployment = dir_ + "own/";
  std::filesystem::create_directories(deployment + "Certificado");
  std::filesystem::copy_file(Ca(), deployment + "Certificado/ca_cert.pem");
  std::ofstream(deployment + "SvcKestromSiTef.ini") << "[sitef]\ntoken_key=deployment key\n";
  ScriptedService& service =
      Serve({Send(R"({"type":"status","status":"connected","message":"PinPad conectado"})")});
  // Set before the client starts, so the connection thread only reads it after this write.
  service.key = "deployment key";
  ToolRun run = Tool({"--url", Url(), "--deployment", deployment, "status"}, "/dev/null", false);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(service.TokenVerified());

  // A folder that is not a deployment.
  run = Tool({"--url", Url(), "--ca", Ca(), "--deployment", dir_, "status"}, "/dev/null", false);
  // A folder without SvcKestromSiTef.ini is refused with status 2 before anything is sent.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "SvcKestromSiTef.ini does not exist")) << run.err;
}

TEST_F(TefClient, FailuresExitWithTwoAndSayWhy) {
  // An error reply that ends the request is a payment not approved.
  Serve({Send(R"({"type":"error","message":"SiTef n\u00E3o inicializado."})")});
  ToolRun run = Tool({"pay", "10"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "Service error: SiTef não inicializado.\n")) << run.out;
  server_.reset();

  // Answers that run out while a prompt waits.
  Serve(
      {Send(R"({"type":"menu","title":"","options":["1:A"],"can_cancel":false,"back_menu":false})"),
       Read()});
  // An empty answers file leaves the menu unanswered; the client stops with 2 and names the prompt
  // it was asked.
  run = Tool({"--answers", WriteAnswers(""), "pay", "10"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "tef-client: no answer left for: Choose 1-1")) << run.err;
  server_.reset();

  // The service goes away in the middle of a payment.
  ScriptedService& service = Serve(
      {Send(R"({"type":"message","message":"Aguarde","options":[],"can_cancel":false})"), Close()});
  run = Tool({"pay", "10"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.out, "  Aguarde\n")) << run.out;
  // The operation may have gone on without the client: the error says how to ask for it.
  std::string key;
  // The key is taken from the request the service recorded, so the error must quote the very key
  // that was sent.
  WithoutKey(service.Received().at(1), &key);
  EXPECT_TRUE(Contains(run.err,
                       "tef-client: the service closed the connection; ask what became of "
                       "the operation with: tef-client status --idempotency-key " +
                           key + "\n"))
      << run.err;
  server_.reset();

  // A refused session.
  ScriptedService& refusing = Serve({});
  // Set after Serve but before the client connects, so no session reply has gone out yet.
  refusing.session_reply = R"({"type":"error","message":"Acesso n\u00E3o autorizado."})";
  // Signing with another key makes verification fail; the service still sends its reply, here the
  // error.
  run = Tool({"--key", "another key", "status"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "the service refused the session: Acesso não autorizado.\n"))
      << run.err;
  EXPECT_FALSE(refusing.TokenVerified());

  // A server whose certificate the given CA did not sign.
  const std::string other = test::MakeTempDir("tef_client_other_ca");
  test::MakeTestCertificates(other);
  run = Tool({"--url", Url(), "--ca", other + "ca_cert.pem", "status"}, "/dev/null", false);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "the server's certificate is not trusted")) << run.err;
  std::filesystem::remove_all(other);
  server_.reset();

  // Nothing listens.
  run = Tool({"status"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "Connection refused (is the service running?")) << run.err;
}

// A ping from the service is answered at once with a pong carrying its payload; the client goes
// on and ends when the service closes the connection.
TEST_F(TefClient, APingIsAnsweredWithAPong) {
  // A PingingService takes the port instead of a ScriptedService. It never answers the session
  // start and closes after the pong, so the client ends with 2.
  PingingService service(dir_, port_);
  const ToolRun run = Tool({"status"});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  const std::vector<std::pair<int, std::string>> frames = service.Frames();
  ASSERT_FALSE(frames.empty());
  // The last decoded frame must be a pong that carries the ping's "hi".
  EXPECT_EQ(frames.back(), std::make_pair(static_cast<int>(websocket::kOpPong), std::string("hi")));
}

TEST_F(TefClient, CommandLineMistakesExitWithOneLineAndAHint) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Every mistake is expected before any connection, so Tool adds no --url, --ca or --deployment.
  // The date cases cover a wrong layout, a day that doesn't exist, an offset without minutes and
  // an empty fraction.
  const Case usage_cases[] = {
      {{}, "missing command"},
      {{"status", "--sale-id", "1", "--idempotency-key", "k"}, "give one of --idempotency-key"},
      {{"pay", "10", "--idempotency-key", "two words"}, "--idempotency-key needs 1 to 255"},
      {{"pay", "10", "--idempotency-key", std::string(256, 'k')},
       "--idempotency-key needs 1 to 255"},
      {{"version", "--idempotency-key", "k"}, "--idempotency-key does not apply to version"},
      {{"history", "--date", "2026-12-13 10:00:00"}, "--date needs a day"},
      {{"refund"}, "unknown command refund"},
      {{"pay"}, "pay needs an amount"},
      {{"pay", "abc"}, "is not an amount above zero"},
      {{"pay", "0,00"}, "is not an amount above zero"},
      {{"pay", "10,123"}, "is not an amount above zero"},
      {{"pay", "10", "--debit", "--pix"}, "give one of --debit"},
      {{"pay", "10", "--installments", "x"}, "--installments needs a whole number"},
      {{"pay", "10", "--nsu", "1"}, "--nsu does not apply to pay"},
      {{"cancel", "--date", "2025-03-05 10:00:00"}, "cancel needs --nsu"},
      {{"cancel", "--nsu", "1", "--date", "05/03/2025"}, "cancel needs --date"},
      {{"cancel", "--nsu", "1", "--date", "2025-02-29T10:00:00Z"}, "cancel needs --date"},
      {{"cancel", "--nsu", "1", "--date", "2025-03-05T10:00:00+3"}, "cancel needs --date"},
      {{"cancel", "--nsu", "1", "--date", "2025-03-05T10:00:00.Z"}, "cancel needs --date"},
      {{"version", "--category", "CLISITEF_DLL"}, "--category is service_exe or clisitef_dll"},
      {{"--url", "https://localhost/", "status"}, "--url needs a wss:// address"},
      {{"--claim", "sale_id", "status"}, "expected name=value"},
      {{"--claims", dir_ + "missing.json", "status"}, "cannot read"},
      {{"status", "--frob"}, "unknown option --frob"},
  };
  // Each mistake exits with 2 and names itself on a line starting "tef-client: ".
  for (const Case& c : usage_cases) {
    const ToolRun run = Tool(c.args, "/dev/null", false);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_TRUE(run.err.starts_with("tef-client: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nsee tef-client --help\n")) << run.err;
    // Exactly two lines: the message and the hint.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  }
  const ToolRun help = Tool({"--help"}, "/dev/null", false);
  EXPECT_EQ(help.status, 0);
  // --help exits with 0 and describes the exit statuses.
  EXPECT_TRUE(Contains(help.out, "Exit status: 0 approved"));
}

// At a terminal: a security field is typed without echo, and Ctrl+C while the service says
// cancelling is possible sends the cancellation.
TEST_F(TefClient, AtATerminalSecretsAreNotEchoedAndCtrlCCancels) {
  ScriptedService& service = Serve({
      Send(
          R"({"type":"collect","title":"Senha","minimum_size":4,"maximum_size":4,"field_type":514,"field_operation":"seguran\u00E7a","can_cancel":false,"back_menu":false,"typed":true})"),
      Read(),
      Send(R"({"type":"can_cancel","can_cancel":true})"),
      Read(),
      Send(
          R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada."})"),
  });
  int master = -1;
  int slave = -1;
  // The slave end becomes the child's stdin, stdout and stderr, so the client sees a terminal; the
  // test talks through the master end.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> args = {TEF_CLIENT_TOOL, "--url", Url(), "--ca", Ca(), "pay", "10"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_adddup2(&actions, slave, fd);
  }
  // The child gets no copy of the master end; only the test reads and writes it.
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);

  std::string screen;
  // Reads the terminal until `text` shows; false after 10 s.
  const auto await = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Contains(screen, text)) {
      pollfd entry{master, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char chunk[4096];
      const ssize_t count = ::read(master, chunk, sizeof chunk);
      if (count <= 0) return false;
      screen.append(chunk, static_cast<size_t>(count));
    }
    return true;
  };
  EXPECT_TRUE(await("hidden as you type); :v = back, :c = cancel: ")) << screen;
  // "\r" is what Enter sends at a terminal; the terminal's line handling ends the line with it.
  ASSERT_EQ(::write(master, "4321\r", 5), 5);
  EXPECT_TRUE(await("(cancelling is possible now")) << screen;
  ::kill(pid, SIGINT);
  EXPECT_TRUE(await("Result: canceled")) << screen;
  EXPECT_EQ(WaitChild(pid, 10s), 1) << screen;
  await("\x04");  // what is left to read, until the terminal closes
  ::close(master);

  // Checked over all the terminal output: the code reaches the service (received[2]) but is never
  // echoed.
  EXPECT_FALSE(Contains(screen, "4321")) << screen;
  const std::vector<std::string> received = service.Received();
  // Five messages: start, request, the typed code, the cancellation and finish.
  ASSERT_EQ(received.size(), 5u) << screen;
  EXPECT_EQ(received[2], Answer(R"("type":"collect","typed":true,"response":"4321")"));
  EXPECT_EQ(received[3], std::string(R"({"route":"/transaction/cancel","session_uuid":")") +
                             kSession + R"(","type":"cancellation"})");
  EXPECT_EQ(received[4], kFinish);
}

#else

// Built without TEF_CLIENT_TOOL, the suite is reported as skipped rather than left empty.
TEST(TefClient, NeedsTheTool) { GTEST_SKIP() << "tef-client is not part of this build"; }

#endif

}  // namespace
}  // namespace kestrom
