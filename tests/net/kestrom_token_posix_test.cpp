// Runs the kestrom-token program as a process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controller/token_key.h"
#include "net/json_writer.h"
#include "net/jwt.h"

namespace kestrom {
namespace {

#ifdef KESTROM_TOKEN_TOOL

// What one run of the tool left behind: its exit code and everything it wrote to stdout and
// stderr.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Reads the whole file in binary mode, so captured output is compared byte for byte.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class KestromToken : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name make the folder unique per test and per process, so parallel runs
    // never share output files.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("kestrom_token_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "deployment");
    // A minimal deployment ini with a [sitef] section but no token_key; Tool names it when a test
    // gives no key source.
    std::ofstream(dir_ / "deployment" / "SvcKestromSiTef.ini") << "[sitef]\nserver_port=8443\n";
  }
  // Removes the deployment, the captured output and any files a test wrote.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the tool with `args`, capturing its exit status and output. A mint or verify that names
  // no key source is given --deployment of a deployment without token_key (the built-in key), so
  // that a deployment beside the source tree plays no part. Runs in `cwd` when given.
  ToolRun Tool(std::vector<std::string> args, const std::filesystem::path& cwd = {}) {
    // Either option counts as naming a key source, wherever it appears in args.
    const bool names_key = std::find_if(args.begin(), args.end(), [](const std::string& arg) {
                             return arg == "--key" || arg == "--deployment";
                           }) != args.end();
    // With a cwd, the tool locates its deployment from that folder, so nothing is injected;
    // otherwise the option goes right after the command name.
    if (!args.empty() && (args[0] == "mint" || args[0] == "verify") && !names_key && cwd.empty()) {
      args.insert(args.begin() + 1, {"--deployment", (dir_ / "deployment").string()});
    }
    // The tool's path becomes argv[0] and is also the program posix_spawn runs.
    args.insert(args.begin(), KESTROM_TOKEN_TOOL);
    std::vector<char*> argv;
    // argv points into the strings of args, which stay unchanged until the spawn is done.
    for (std::string& arg : args) argv.push_back(arg.data());
    // posix_spawn needs a null-terminated argv.
    argv.push_back(nullptr);
    const std::string out = (dir_ / "out").string();
    const std::string err = (dir_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to files truncated on each open, so a run never sees the
    // previous run's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts in cwd; the test process's own working folder is untouched.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    // environ passes the test's environment on to the tool.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn is reported, but the run goes on and returns whatever the status and files
    // hold.
    EXPECT_EQ(spawned, 0) << KESTROM_TOKEN_TOOL;
    int status = 0;
    // Waiting for the child before reading the files ensures its output is complete.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // WEXITSTATUS is only meaningful when the child exited normally, which the check above
    // asserts.
    return {WEXITSTATUS(status), ReadFile(out), ReadFile(err)};
  }

  // Mints a token and strips the line break.
  std::string Mint(std::vector<std::string> args) {
    args.insert(args.begin(), "mint");
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The token is the first line of stdout; if there is no line break, the whole output is taken.
    return run.out.substr(0, run.out.find('\n'));
  }

  std::filesystem::path dir_;
};

TEST_F(KestromToken, MintedTokenVerifiesWithTypedClaims) {
  // Values that read as JSON numbers or booleans stay typed: 12, true and 12.50, the last kept as
  // written. 007, null and an empty value become strings. Only the first '=' splits, so url keeps
  // "a=b".
  const std::string token = Mint({"sale_id=12", "flag=true", "operator=Ana", "code=007",
                                  "amount=12.50", "note=", "x=null", "url=a=b"});
  // Verify with no key source gets the fixture's deployment and its built-in key, which minted the
  // token; exit 0 means the signature held.
  const ToolRun run = Tool({"verify", token});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "header: {\"typ\":\"JWT\",\"alg\":\"HS384\"}\n"
            "claims: {\"sale_id\":12,\"flag\":true,\"operator\":\"Ana\",\"code\":\"007\","
            "\"amount\":12.50,\"note\":\"\",\"x\":\"null\",\"url\":\"a=b\"}\n"
            "signature: valid\n");
  // The service's own verifier agrees.
  EXPECT_TRUE(VerifyJWT(token, kSharedTokenKey)->Verified);
}

TEST_F(KestromToken, ClaimsFileAlgorithmAndKey) {
  // The file supplies store_code and sale_id 1.
  std::ofstream(dir_ / "claims.json") << R"({"store_code":"00000000","sale_id":1})";
  // name=value arguments win over the file. sale_id becomes 2, the file's members keep their
  // order, and new ones such as op come after.
  const std::string token = Mint({"--alg", "HS512", "--key", "k1", "--claims",
                                  (dir_ / "claims.json").string(), "sale_id=2", "op=x"});
  const std::optional<JsonWebToken> decoded = VerifyJWT(token, "k1");
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->Verified);
  EXPECT_EQ(WriteJson(decoded->Header), R"({"typ":"JWT","alg":"HS512"})");
  EXPECT_EQ(WriteJson(decoded->Claims), R"({"store_code":"00000000","sale_id":2,"op":"x"})");
  EXPECT_EQ(Tool({"verify", "--key", "k1", token}).status, 0);
  // Without --key the built-in key is used, which did not sign this token: exit 1, with the
  // signature reported invalid on stdout.
  const ToolRun wrong_key = Tool({"verify", token});
  EXPECT_EQ(wrong_key.status, 1);
  EXPECT_NE(wrong_key.out.find("signature: INVALID"), std::string::npos) << wrong_key.out;
}

TEST_F(KestromToken, TheKeyIsTheDeploymentsUnlessOneIsGiven) {
  // When a case runs the tool inside work/dist, no --deployment is injected and the ini in that
  // folder supplies the key.
  std::filesystem::create_directories(dir_ / "work" / "dist");
  // An upper-case section name and spaces around '=' still yield the key "found", as the last case
  // proves.
  std::ofstream(dir_ / "work" / "dist" / "SvcKestromSiTef.ini") << "[SITEF]\ntoken_key = found\n";
  std::filesystem::create_directories(dir_ / "own");
  std::ofstream(dir_ / "own" / "SvcKestromSiTef.ini") << "[sitef]\ntoken_key=own key\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::filesystem::path cwd;  // where the tool runs; empty: the fixture's deployment is named
    std::string key;            // the key the token must verify with
  } cases[] = {
      {"a named deployment", {"--deployment", (dir_ / "own").string()}, {}, "own key"},
      {"a named deployment without token_key", {}, {}, std::string(kSharedTokenKey)},
      {"--key wins", {"--deployment", (dir_ / "own").string(), "--key", "k2"}, {}, "k2"},
      {"dist/ found above the current folder", {}, dir_ / "work" / "dist", "found"},
  };
  // Each case mints, checks the token with the library under the expected key, then has the tool
  // verify it with the same options and folder, so mint and verify agree on the key.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"mint"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("sale_id=1");
    const ToolRun minted = Tool(args, c.cwd);
    ASSERT_EQ(minted.status, 0) << c.name << ": " << minted.err;
    const std::string token = minted.out.substr(0, minted.out.find('\n'));
    EXPECT_TRUE(VerifyJWT(token, c.key)->Verified) << c.name;
    std::vector<std::string> verify = {"verify"};
    verify.insert(verify.end(), c.options.begin(), c.options.end());
    verify.push_back(token);
    EXPECT_EQ(Tool(verify, c.cwd).status, 0) << c.name;
  }
  // A folder without SvcKestromSiTef.ini is a command-line error: exit 2, with the reason on
  // stderr.
  const ToolRun not_a_deployment = Tool({"mint", "--deployment", dir_.string()});
  EXPECT_EQ(not_a_deployment.status, 2);
  EXPECT_NE(not_a_deployment.err.find("SvcKestromSiTef.ini does not exist"), std::string::npos)
      << not_a_deployment.err;
}

TEST_F(KestromToken, TamperedOrUndecodableTokensDoNotVerify) {
  const std::string token = Mint({"sale_id=12"});
  // Both mints share the same header, so first_dot marks the same place in either token.
  const size_t first_dot = token.find('.');
  const size_t second_dot = token.find('.', first_dot + 1);
  const std::string other_payload = Mint({"sale_id=13"});
  // Splices the sale_id=13 payload between the first token's header and signature, so the
  // signature no longer covers the payload.
  const std::string tampered =
      token.substr(0, first_dot + 1) +
      other_payload.substr(first_dot + 1, other_payload.find('.', first_dot + 1) - first_dot - 1) +
      token.substr(second_dot);
  ASSERT_NE(tampered, token);
  // Exit 1 means the token was read but did not verify.
  EXPECT_EQ(Tool({"verify", tampered}).status, 1);

  // Cutting at the second dot leaves two parts; a malformed token also exits 1, with the reason on
  // stderr.
  const ToolRun two_parts = Tool({"verify", token.substr(0, second_dot)});
  EXPECT_EQ(two_parts.status, 1);
  EXPECT_NE(two_parts.err.find("Malformed Compact Serialization"), std::string::npos);
  // Three parts that cannot be decoded give a decoding error rather than a malformed-token one.
  const ToolRun garbage = Tool({"verify", "a.b.c"});
  EXPECT_EQ(garbage.status, 1);
  EXPECT_NE(garbage.err.find("cannot be decoded"), std::string::npos);
}

TEST_F(KestromToken, BadCommandLinesExitWithUsage) {
  std::ofstream(dir_ / "array.json") << "[1]";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each bad command line exits 2 and prints both its message and the usage text on stderr.
  const Case cases[] = {
      {{}, "missing command"},
      {{"sign"}, "unknown command sign"},
      {{"mint", "--alg", "HS999"}, "unknown algorithm HS999"},
      {{"mint", "--alg"}, "option --alg needs a value"},
      {{"mint", "--kee", "x"}, "unknown option --kee"},
      {{"mint", "sale_id"}, "expected name=value"},
      {{"mint", "=1"}, "expected name=value"},
      {{"mint", "--claims", (dir_ / "missing.json").string()}, "cannot read"},
      {{"mint", "--claims", (dir_ / "array.json").string()}, "does not hold a JSON object"},
      {{"verify"}, "verify needs a token"},
      {{"verify", "a", "b"}, "verify takes one token"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << c.message;
  }
  // --help is not an error: it exits 0 and writes the usage to stdout.
  const ToolRun help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("stays typed"), std::string::npos);
}

#else

// Without KESTROM_TOKEN_TOOL the tool's path is unknown, so the process tests are skipped.
TEST(KestromToken, NeedsTheTool) { GTEST_SKIP() << "kestrom-token is not part of this build"; }

#endif

}  // namespace
}  // namespace kestrom
