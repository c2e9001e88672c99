/*
 * TDateTime holds local wall time as milliseconds since 30/12/1899, with one day every kMsPerDay.
 * Calendar parts convert through days since 1970, using Hinnant's civil-date algorithms. Unix time
 * goes through the machine's time zone via LocalToUnixSeconds and UnixSecondsToLocal. Now() asks a
 * replaceable Clock, guarded by a mutex, and falls back to the system clock when none is set.
 */
#include "platform/datetime.h"

#include <chrono>
#include <memory>
#include <utility>

#include "platform/local_time.h"
#include "platform/thread_annotations.h"
#include "platform/types.h"

namespace kestrom {
namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 30/12/1899 to 01/01/1970.
constexpr int64_t kUnixEpochDays = 25569;

// Days since 01/01/1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March, so January and February count in the year before and a leap day falls at
  // the year's end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Example: for 1970-01-01, y becomes 1969, giving doy 306, era 4, yoe 369 and doe 135080. 584388
  // + 135080 − 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// This rounds toward minus infinity. Example: FloorDiv(−1, 86400000) is −1 where / gives 0, so a
// time before 30/12/1899 falls on the previous day with a positive remainder.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

class SystemClock : public Clock {
 public:
  TDateTime Now() const override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return TDateTime::FromUnixMillisUtc(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  }
};

Mutex g_clock_mutex;
// Null until SetClock is called, which selects the system clock.
std::shared_ptr<const Clock> g_clock KESTROM_GUARDED_BY(g_clock_mutex);

}  // namespace

bool TDateTime::IsValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Example: 2024-02-29 is valid, while 1900-02-29 is not, since 1900 is divisible by 100 but not
  // by 400.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool TDateTime::TryFromParts(const Parts& p, TDateTime& out) {
  if (!IsValidDate(p.year, p.month, p.day) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(p.year, p.month, p.day) + kUnixEpochDays;
  // Example: 1970-01-01 00:00:00.000 has days 25569, giving 25569 × 86400000 ms.
  out = TDateTime(days * kMsPerDay + ((p.hour * 60 + p.minute) * 60 + p.second) * 1000LL +
                  p.millisecond);
  return true;
}

TDateTime TDateTime::FromParts(int year, int month, int day, int hour, int minute, int second,
                               int millisecond) {
  TDateTime result;
  if (!TryFromParts({year, month, day, hour, minute, second, millisecond}, result)) {
    throw Exception("Data ou hora inválida");
  }
  return result;
}

TDateTime::Parts TDateTime::Decode() const {
  Parts p;
  const int64_t days = FloorDiv(ms_, kMsPerDay);
  // Because of FloorDiv, `rest` lies in [0, kMsPerDay), so hour comes out between 0 and 23.
  int64_t rest = ms_ - days * kMsPerDay;
  CivilFromDays(days - kUnixEpochDays, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  p.second = static_cast<int>(rest % 60);
  rest /= 60;
  p.minute = static_cast<int>(rest % 60);
  p.hour = static_cast<int>(rest / 60);
  return p;
}

TDateTime TDateTime::DateOnly() const { return TDateTime(FloorDiv(ms_, kMsPerDay) * kMsPerDay); }

int64_t TDateTime::ToUnixMillisUtc() const {
  const Parts p = Decode();
  int64_t seconds = 0;
  // This fails for a local time that the zone skips, such as one inside a daylight-saving gap.
  if (!LocalToUnixSeconds(p, seconds)) {
    throw Exception("Hora local inexistente no fuso horário da máquina");
  }
  return seconds * 1000 + p.millisecond;
}

TDateTime TDateTime::FromUnixMillisUtc(int64_t unix_ms) {
  const int64_t seconds = FloorDiv(unix_ms, 1000);
  TDateTime::Parts parts = UnixSecondsToLocal(seconds);
  // Example: unix_ms −1 gives seconds −1 and millisecond 999.
  parts.millisecond = static_cast<int>(unix_ms - seconds * 1000);
  TDateTime result;
  // The result is unchecked; if the parts are refused, `result` stays default-constructed.
  TryFromParts(parts, result);
  return result;
}

TDateTime Now() {
  std::shared_ptr<const Clock> clock;
  {
    MutexLock lock(g_clock_mutex);
    // The pointer is copied under the lock and called outside it, so a concurrent SetClock cannot
    // destroy the clock mid-call, and the lock is never held during Now().
    clock = g_clock;
  }
  if (clock) return clock->Now();
  static const SystemClock system_clock;
  return system_clock.Now();
}

void SetClock(std::shared_ptr<const Clock> clock) {
  MutexLock lock(g_clock_mutex);
  // Passing null brings back the system clock.
  g_clock = std::move(clock);
}

}  // namespace kestrom
