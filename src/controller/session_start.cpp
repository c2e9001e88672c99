#include "controller/session_start.h"

#include <cstdio>
#include <ctime>

#include "platform/guid.h"
#include "platform/text.h"

namespace kestrom {
std::string BuildTerminalNumber(const std::string& secctional_code, int pdv_number) {
  return "AG" + ZeroPadOrCut(secctional_code, 4) + ZeroPadOrCut(std::to_string(pdv_number), 2);
}

std::string FormatUTCDateTime(TDateTime value) {
  const int64_t unix_ms = value.ToUnixMillisUtc();
  int64_t seconds = unix_ms / 1000;
  int64_t millis = unix_ms % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];  // room for any year the platform can hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string NewSessionUUID() {
  try {
    return NewGuid();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kestrom
