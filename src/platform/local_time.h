// The platform's local time zone, under TDateTime's conversions to and from UTC.
#pragma once

#include <cstdint>

#include "platform/datetime.h"

namespace kestrom {

// Seconds since 1970-01-01 UTC of the local time `local` (its milliseconds are ignored) into
// `seconds`; false when that local time does not exist in the time zone (the hour skipped at the
// start of daylight saving) or the system cannot convert it.
bool LocalToUnixSeconds(const TDateTime::Parts& local, int64_t& seconds);

// The local time of `seconds` since 1970-01-01 UTC, to the second (a leap second reads as 59).
TDateTime::Parts UnixSecondsToLocal(int64_t seconds);

}  // namespace kestrom
