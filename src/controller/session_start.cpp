/*
 * Derives the values a session start needs: the terminal number, the UTC text of a local
 * date-time, and a new session identifier.
 */
#include "controller/session_start.h"

#include <chrono>
#include <cstdio>

#include "platform/guid.h"
#include "platform/text.h"

namespace kestrom {
std::string BuildTerminalNumber(const std::string& secctional_code, int pdv_number) {
  return "AG" + ZeroPadOrCut(secctional_code, 4) + ZeroPadOrCut(std::to_string(pdv_number), 2);
}

std::string FormatUTCDateTime(TDateTime value) {
  using namespace std::chrono;
  // The milliseconds are split with floor into whole days and the rest, so moments before the
  // epoch still get a non-negative time of day; a rest of 3,723,045 ms prints as 01:02:03.045.
  const sys_time<milliseconds> moment{milliseconds(value.ToUnixMillisUtc())};
  const sys_days day = floor<days>(moment);
  const year_month_day date(day);
  const hh_mm_ss time(moment - day);
  char text[64];  // room for any year TDateTime can hold
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

std::string NewSessionUUID() {
  try {
    // Any exception from NewGuid is caught here and turned into an empty return.
    return NewGuid();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kestrom
