#include "platform/local_time.h"

#include <windows.h>

namespace kestrom {
namespace {

// 100-nanosecond intervals from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr int64_t kUnixEpochIntervals = 116444736000000000LL;
constexpr int64_t kIntervalsPerSecond = 10000000LL;

// The machine's time zone with the rules of `year` (daylight saving has not always followed the
// same rules); the zone's current rules when the system has none for that year.
TIME_ZONE_INFORMATION Zone(int year) {
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(static_cast<USHORT>(year), nullptr, &zone)) {
    GetTimeZoneInformation(&zone);
  }
  return zone;
}

bool ToUnixSeconds(const SYSTEMTIME& utc, int64_t& seconds) {
  FILETIME file_time{};
  if (!SystemTimeToFileTime(&utc, &file_time)) return false;
  const int64_t intervals =
      (static_cast<int64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
  seconds = (intervals - kUnixEpochIntervals) / kIntervalsPerSecond;
  return true;
}

}  // namespace

bool LocalToUnixSeconds(const TDateTime::Parts& local, int64_t& seconds) {
  TIME_ZONE_INFORMATION zone = Zone(local.year);
  SYSTEMTIME wanted{};
  wanted.wYear = static_cast<WORD>(local.year);
  wanted.wMonth = static_cast<WORD>(local.month);
  wanted.wDay = static_cast<WORD>(local.day);
  wanted.wHour = static_cast<WORD>(local.hour);
  wanted.wMinute = static_cast<WORD>(local.minute);
  wanted.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME utc{};
  SYSTEMTIME back{};
  // A local time in the hour skipped at the start of daylight saving comes back as another hour.
  if (local.year < 1601 || !TzSpecificLocalTimeToSystemTime(&zone, &wanted, &utc) ||
      !SystemTimeToTzSpecificLocalTime(&zone, &utc, &back) || back.wHour != local.hour ||
      back.wMinute != local.minute || back.wDay != local.day) {
    return false;
  }
  return ToUnixSeconds(utc, seconds);
}

TDateTime::Parts UnixSecondsToLocal(int64_t seconds) {
  const int64_t intervals = seconds * kIntervalsPerSecond + kUnixEpochIntervals;
  FILETIME file_time{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
  SYSTEMTIME utc{};
  if (intervals >= 0 && FileTimeToSystemTime(&file_time, &utc)) {
    TIME_ZONE_INFORMATION zone = Zone(utc.wYear);
    SYSTEMTIME local{};
    if (SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) {
      return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, 0};
    }
  }
  // Before 1601 the system converts nothing: the time is read as UTC.
  constexpr int64_t kUnixEpochDays = 25569;  // from 30/12/1899
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  return TDateTime::FromMilliseconds((days + kUnixEpochDays) * 86400000 +
                                     (seconds - days * 86400) * 1000)
      .Decode();
}

}  // namespace kestrom
