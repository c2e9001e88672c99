// Values a session start computes: the terminal number, the session identifier, the expiry text
// and the CliSiTef TLS configuration file.
#pragma once

#include <string>

#include "platform/datetime.h"

namespace kestrom {

// The host name of the acquirer's TLS gateway that CliSiTef reaches when a session uses TLS.
inline constexpr char kTlsGatewayHost[] = "tls-prod.fiservapp.com";

// CliSiTef's TLS configuration, in the library folder: its file name, section and keys.
inline constexpr char kConfiTlsFileName[] = "CONFITLS.INI";
inline constexpr char kConfiTlsSection[] = "ConfiguracaoTLS";

// "AG" + `secctional_code` left-padded with "0" to 4 characters (or cut to its first 4) +
// `pdv_number` in decimal left-padded with "0" to 2 characters (or cut to its first 2). Counts
// 8-bit characters: `secctional_code` is code page 1252.
std::string BuildTerminalNumber(const std::string& secctional_code, int pdv_number);

// The local date-time `value` in UTC as yyyy-mm-ddThh:nn:ss.zzzZ, converted with the platform
// time zone's offset at that moment. Throws Exception for a local time the zone skips.
std::string FormatUTCDateTime(TDateTime value);

// A new GUID as 36 upper-case characters in groups 8-4-4-4-12; the empty text when the platform
// cannot create one.
std::string NewSessionUUID();

}  // namespace kestrom
