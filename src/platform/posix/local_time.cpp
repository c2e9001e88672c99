/*
 * Converts between broken-down local time and Unix seconds through the C library's time zone
 * rules.
 */
#include "platform/local_time.h"

#include <ctime>

namespace kestrom {

bool LocalToUnixSeconds(const TDateTime::Parts& local, int64_t& seconds) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  std::tm back{};
  // mktime normalises instead of rejecting, so the round trip refuses times that do not exist
  // locally: 31 April comes back as 1 May, and a time skipped by a daylight-saving jump comes back
  // an hour off.
  if (t == static_cast<time_t>(-1) || localtime_r(&t, &back) == nullptr ||
      back.tm_hour != local.hour || back.tm_min != local.minute || back.tm_mday != local.day) {
    return false;
  }
  seconds = static_cast<int64_t>(t);
  return true;
}

TDateTime::Parts UnixSecondsToLocal(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // A leap second (tm_sec 60) is clamped to 59.
  return {tm.tm_year + 1900,
          tm.tm_mon + 1,
          tm.tm_mday,
          tm.tm_hour,
          tm.tm_min,
          tm.tm_sec > 59 ? 59 : tm.tm_sec,
          0};
}

}  // namespace kestrom
