// Where the answers to the service's prompts come from: a person at a terminal, another program
// writing to standard input, or a file of answers read whole at start.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/types.h"

namespace kestrom {

// One line per answer, taken in order. Used by one thread.
class AnswerSource {
 public:
  // Standard input: interactive when it is a terminal, otherwise a stream of answers.
  static AnswerSource FromStdin();
  // Every line of the file at `path`. Throws Exception with the system's reason when it cannot
  // be read.
  static AnswerSource FromFile(const std::string& path);

  AnswerSource(AnswerSource&& other) noexcept;
  AnswerSource& operator=(AnswerSource&&) = delete;
  // Turns the terminal's echo back on if it was turned off.
  ~AnswerSource();

  // A person types the answers at a terminal.
  bool Interactive() const { return interactive_; }
  // The descriptor to poll for more lines, or -1 when no more can arrive.
  int Fd() const { return closed_ ? -1 : fd_; }
  // Reads once from the descriptor, which must be readable (poll() said so), and splits what came
  // into lines (without their line end). At the end of the input, a last line without a line end
  // is kept and the source closes.
  void ReadAvailable();
  // The next line, if one has arrived.
  const std::string* Peek() const { return lines_.empty() ? nullptr : &lines_.front(); }
  std::optional<std::string> Next();
  // No line is left and none can arrive any more.
  bool Exhausted() const { return closed_ && lines_.empty(); }
  // At a terminal, turns the echo of typed characters off (for secret fields) or back on.
  void SetEcho(bool on);

 private:
  AnswerSource(int fd, bool interactive, bool closed);

  int fd_;
  bool interactive_;
  bool closed_;
  bool echo_off_ = false;
  std::string partial_;  // bytes after the last line end
  std::deque<std::string> lines_;
};

}  // namespace kestrom
