// The client's end of one connection to the controller, whether it is carried over TLS to a
// running service or in memory to a controller in the test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::test {

inline constexpr std::chrono::milliseconds kDefaultWait{5000};

// Used by one thread at a time.
class ClientEnd {
 public:
  virtual ~ClientEnd() = default;
  // Sends `text` as one text message.
  virtual void SendText(std::string_view text) = 0;
  // The next message the server sent, or nothing when none came within `limit` or the
  // connection ended.
  virtual std::optional<std::string> ReadMessage(
      std::chrono::milliseconds limit = kDefaultWait) = 0;
};

}  // namespace kestrom::test
