// kestrom-token: mints session tokens for testing the service by hand and inspects tokens.
//
//   kestrom-token mint [--alg HS256|HS384|HS512] [--key K | --deployment DIR] [--claims FILE.json]
//                      [name=value ...]
//   kestrom-token verify [--key K | --deployment DIR] TOKEN
//
// Exit status: 0 success (verify: the signature holds), 1 the token does not verify, 2 usage or
// input error.

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "controller/token_key.h"
#include "deployment.h"
#include "net/claim_arguments.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "platform/types.h"

KESTROM_EMBED_FILE_VERSION(KESTROM_FILE_VERSION);

namespace kestrom {
namespace {

constexpr int kExitValid = 0;
constexpr int kExitInvalid = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] = R"(Usage:
  kestrom-token mint [--alg HS256|HS384|HS512] [--key K | --deployment DIR] [--claims FILE.json]
                     [name=value ...]
  kestrom-token verify [--key K | --deployment DIR] TOKEN
  kestrom-token --help

mint    prints a signed token (JWS compact serialization) with the header
        {"typ":"JWT","alg":ALG}. ALG defaults to HS384, the algorithm the service signs with.
        The claims start from FILE.json (a JSON object) when given; each name=value then sets
        the claim `name`, replacing one of that name in place or adding it at the end. A value
        that is exactly a JSON number (12, -3, 12.50, 1e3), true or false stays typed; any other
        value, empty and null included, is a string (sale_id=12 gives 12, code=007 gives "007").
verify  decodes TOKEN, prints its header and claims as JSON and whether its signature holds.

--key K           the HMAC key, as its UTF-8 bytes.
--deployment DIR  the service's deployment folder: the key is token_key of its
                  SvcKestromSiTef.ini, or the service's built-in key when it has none.
Without either, the key is the one of dist/ holding SvcKestromSiTef.ini in the current folder
or a folder above it, then above this program (the deployment scripts/run makes), else the
service's built-in key.

Exit status: 0 success (verify: valid signature), 1 signature invalid or token undecodable,
2 usage or input error.
)";

// A mistake in the command line or its input files; ends the program with kExitUsage.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

// The argument after option `args[i]`, advancing `i` to it.
std::string OptionValue(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) throw UsageError("option " + args[i] + " needs a value");
  return args[++i];
}

// Where the HMAC key comes from: --key, else --deployment, else the deployment found beside the
// source tree, else the built-in key.
class KeyOptions {
 public:
  // Takes `args[i]` when it is --key or --deployment (advancing `i` to its value).
  bool Take(const std::vector<std::string>& args, size_t& i) {
    if (args[i] == "--key") {
      key_ = OptionValue(args, i);
    } else if (args[i] == "--deployment") {
      deployment_ = OptionValue(args, i);
    } else {
      return false;
    }
    return true;
  }
  // Throws Exception when a named deployment holds no SvcKestromSiTef.ini.
  std::string Key() const {
    if (key_) return *key_;
    const std::optional<std::filesystem::path> deployment =
        deployment_ ? std::optional<std::filesystem::path>(*deployment_)
                    : FindDeployment(ExecutableDir());
    return deployment ? DeploymentTokenKey(*deployment) : std::string(kSharedTokenKey);
  }

 private:
  std::optional<std::string> key_;
  std::optional<std::string> deployment_;
};

int Mint(const std::vector<std::string>& args) {
  JwsAlgorithm algorithm = JwsAlgorithm::kHS384;
  KeyOptions key;
  JsonValue claims = JsonValue::Object();
  std::vector<std::string> assignments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--alg") {
      const std::string name = OptionValue(args, i);
      const std::optional<JwsAlgorithm> parsed = ParseJwsAlgorithm(name);
      if (!parsed) throw UsageError("unknown algorithm " + name + " (use HS256, HS384 or HS512)");
      algorithm = *parsed;
    } else if (key.Take(args, i)) {
    } else if (arg == "--claims") {
      claims = ReadClaimsFile(OptionValue(args, i));
    } else if (arg.starts_with("--")) {
      throw UsageError("unknown option " + arg);
    } else {
      assignments.push_back(arg);
    }
  }
  // Assignments apply after the file, wherever they stand on the command line.
  for (const std::string& assignment : assignments) SetClaim(claims, assignment);
  std::cout << SignJWT(algorithm, key.Key(), claims) << '\n';
  return kExitValid;
}

int Verify(const std::vector<std::string>& args) {
  KeyOptions key;
  std::optional<std::string> token;
  for (size_t i = 0; i < args.size(); ++i) {
    if (key.Take(args, i)) {
    } else if (args[i].starts_with("--")) {
      throw UsageError("unknown option " + args[i]);
    } else if (token) {
      throw UsageError("verify takes one token");
    } else {
      token = args[i];
    }
  }
  if (!token) throw UsageError("verify needs a token");
  const std::string secret = key.Key();
  std::optional<JsonWebToken> decoded;
  try {
    decoded = VerifyJWT(*token, secret);
  } catch (const Exception& e) {
    std::cerr << "kestrom-token: " << e.what() << '\n';
    return kExitInvalid;
  }
  if (!decoded) {
    std::cerr << "kestrom-token: the token cannot be decoded (a part is not base64url, the header "
                 "or claims are not a JSON object, or alg is not HS256, HS384 or HS512)\n";
    return kExitInvalid;
  }
  std::cout << "header: " << WriteJson(decoded->Header) << '\n'
            << "claims: " << WriteJson(decoded->Claims) << '\n'
            << "signature: " << (decoded->Verified ? "valid" : "INVALID") << '\n';
  return decoded->Verified ? kExitValid : kExitInvalid;
}

// Reports a mistake in the command line or its input files, followed by the usage text.
int UsageFailure(const char* reason) {
  std::cerr << "kestrom-token: " << reason << "\n\n" << kUsage;
  return kExitUsage;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("missing command");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return kExitValid;
  }
  if (command == "mint") return Mint(rest);
  if (command == "verify") return Verify(rest);
  throw UsageError("unknown command " + command);
}

}  // namespace
}  // namespace kestrom

int main(int argc, char** argv) {
  try {
    return kestrom::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const kestrom::UsageError& e) {
    return kestrom::UsageFailure(e.what());
  } catch (const kestrom::ClaimArgumentError& e) {
    return kestrom::UsageFailure(e.what());
  } catch (const std::exception& e) {
    std::cerr << "kestrom-token: " << e.what() << '\n';
    return kestrom::kExitUsage;
  }
}
