// Local civil date-time with millisecond precision, and the injectable clock.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>

namespace kestrom {

// A local date and time counted in milliseconds from 30/12/1899 00:00:00.000 local time, the
// epoch of the platform's native date type. The zero value means "no date".
// Conversions to and from UTC go through the platform time zone (TZ).
class TDateTime {
 public:
  struct Parts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
  };

  constexpr TDateTime() = default;
  static constexpr TDateTime FromMilliseconds(int64_t ms) { return TDateTime(ms); }
  // Throws Exception for an impossible date or time (month 13, day 32, hour 24, ...).
  static TDateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0, int millisecond = 0);
  // As FromParts, returning false (and leaving `out` unchanged) instead of throwing.
  static bool TryFromParts(const Parts& parts, TDateTime& out);
  static bool IsValidDate(int year, int month, int day);

  constexpr int64_t Milliseconds() const { return ms_; }
  constexpr bool IsZero() const { return ms_ == 0; }
  Parts Decode() const;
  TDateTime DateOnly() const;
  constexpr TDateTime AddMilliseconds(int64_t ms) const { return TDateTime(ms_ + ms); }
  constexpr TDateTime AddSeconds(int64_t s) const { return TDateTime(ms_ + s * 1000); }
  constexpr TDateTime AddDays(int64_t d) const { return TDateTime(ms_ + d * 86400000); }
  // The platform's native floating representation: days since the epoch, fraction = time.
  double ToDays() const { return static_cast<double>(ms_) / 86400000.0; }

  // Milliseconds since 1970-01-01 UTC for this local time. Throws Exception when the local time
  // does not exist in the platform time zone (the hour skipped at the start of daylight saving).
  int64_t ToUnixMillisUtc() const;
  static TDateTime FromUnixMillisUtc(int64_t unix_ms);

  constexpr auto operator<=>(const TDateTime&) const = default;

 private:
  constexpr explicit TDateTime(int64_t ms) : ms_(ms) {}
  int64_t ms_ = 0;
};

// Source of the current local time. The process uses the system clock unless a test installs
// another with SetClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TDateTime Now() const = 0;
};

// The current local time from the installed clock. Thread-safe.
TDateTime Now();
// Installs `clock` for the whole process; nullptr restores the system clock. Thread-safe.
void SetClock(std::shared_ptr<const Clock> clock);

}  // namespace kestrom
