/*
 * Tests how origins are brought to the form they are compared in, and how a comma-separated list
 * of allowed origins is parsed. NormaliseOrigin lower-cases scheme and host, drops only the
 * default port of its own scheme, strips leading zeros from the port and returns nothing for
 * "null", paths, user parts, blanks, control characters, empty or out-of-range ports and broken
 * brackets. ParseAllowedOrigins trims each entry, skips empty ones, keeps the normalised origins
 * in order and lists the refused entries, trimmed, apart.
 */
#include "service/origin_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrom {
namespace {

TEST(NormaliseOrigin, GivesTheComparedFormOrNothing) {
  const struct {
    const char* text;
    std::optional<std::string> normalised;
  } cases[] = {
      {"https://localhost:8080", "https://localhost:8080"},
      {"HTTPS://PDV.Example.COM", "https://pdv.example.com"},
      {"https://localhost:443", "https://localhost"},
      {"http://localhost:80", "http://localhost"},
      {"http://localhost:443", "http://localhost:443"},
      {"https://localhost:08080", "https://localhost:8080"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"https://127.0.0.1:65535", "https://127.0.0.1:65535"},
      {"chrome-extension://abcdef", "chrome-extension://abcdef"},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"localhost:8080", std::nullopt},
      {"https://", std::nullopt},
      {"https://localhost/", std::nullopt},
      {"https://localhost:8080/path", std::nullopt},
      {"https://localhost:", std::nullopt},
      {"https://localhost:65536", std::nullopt},
      {"https://localhost:99999999999999999999", std::nullopt},
      {"https://user@localhost", std::nullopt},
      {"https://local host", std::nullopt},
      {"https://localhost\r\nX-Injected: 1", std::nullopt},
      {"https://[::1", std::nullopt},
      {"https://[]", std::nullopt},
      {"1https://localhost", std::nullopt},
  };
  for (const auto& c : cases) {
    // The text is quoted in the failure message so that blanks and CR LF in it are visible.
    EXPECT_EQ(NormaliseOrigin(c.text), c.normalised) << '"' << c.text << '"';
  }
}

TEST(ParseAllowedOrigins, SplitsAtCommasAndSetsAsideWhatIsNoOrigin) {
  const AllowedOrigins parsed =
      ParseAllowedOrigins(" https://localhost:8080 ,,HTTPS://Pdv.Example , null,https://x/y, ");
  // The empty entries between and after the commas appear in neither list.
  EXPECT_EQ(parsed.origins,
            (std::vector<std::string>{"https://localhost:8080", "https://pdv.example"}));
  EXPECT_EQ(parsed.invalid, (std::vector<std::string>{"null", "https://x/y"}));
  EXPECT_TRUE(ParseAllowedOrigins("").origins.empty());
}

}  // namespace
}  // namespace kestrom
