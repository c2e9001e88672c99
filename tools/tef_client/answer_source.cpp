/*
 * Implements AnswerSource. A file source reads every line at creation and starts closed with
 * descriptor -1, so it only serves those lines. A stdin source gets bytes from ReadAvailable
 * whenever poll reports the descriptor readable, keeps an unfinished line in partial_ until its
 * newline or the end of input, and queues finished lines for Peek and Next. SetEcho changes the
 * terminal's ECHO flag only for an interactive source, and the destructor switches echo back on.
 */
#include "answer_source.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kestrom {

namespace {

// Removes the carriage return of a line that ended with CR LF.
std::string WithoutCr(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

AnswerSource::AnswerSource(int fd, bool interactive, bool closed)
    : fd_(fd), interactive_(interactive), closed_(closed) {}

AnswerSource::AnswerSource(AnswerSource&& other) noexcept
    : fd_(other.fd_),
      interactive_(other.interactive_),
      closed_(other.closed_),
      echo_off_(other.echo_off_),
      partial_(std::move(other.partial_)),
      lines_(std::move(other.lines_)) {
  // The moved-from object must not restore echo when it is destroyed; the duty passes to this one
  // alone.
  other.echo_off_ = false;
}

AnswerSource::~AnswerSource() { SetEcho(true); }

AnswerSource AnswerSource::FromStdin() {
  return AnswerSource(STDIN_FILENO, ::isatty(STDIN_FILENO) == 1, false);
}

AnswerSource AnswerSource::FromFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Exception("cannot read " + path + ": " + std::strerror(errno));
  AnswerSource source(-1, false, true);
  std::string line;
  while (std::getline(file, line)) source.lines_.push_back(WithoutCr(line));
  return source;
}

void AnswerSource::ReadAvailable() {
  if (closed_) return;
  char chunk[4096];
  ssize_t count;
  do {
    count = ::read(fd_, chunk, sizeof chunk);
  } while (count < 0 && errno == EINTR);
  // On a non-blocking descriptor this only means nothing is there yet, so the source stays open.
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // A zero count (end of input) and any other read error both close the source, after keeping any
  // unfinished line.
  if (count <= 0) {
    closed_ = true;
    if (!partial_.empty()) lines_.push_back(WithoutCr(std::move(partial_)));
    partial_.clear();
    return;
  }
  partial_.append(chunk, static_cast<size_t>(count));
  size_t end;
  while ((end = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(WithoutCr(partial_.substr(0, end)));
    partial_.erase(0, end + 1);
  }
}

std::optional<std::string> AnswerSource::Next() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

void AnswerSource::SetEcho(bool on) {
  // The call changes nothing when echo is already in the requested state. So the destructor of a
  // source that never turned echo off makes no terminal call.
  if (!interactive_ || echo_off_ == !on) return;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return;
  if (on) {
    settings.c_lflag |= ECHO;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  // echo_off_ changes only on success, so a failed attempt leaves the destructor nothing to undo.
  if (::tcsetattr(fd_, TCSANOW, &settings) == 0) echo_off_ = !on;
}

}  // namespace kestrom
