// A QR code drawn on a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrom {

// The QR code of `payload` as lines of text for a colour terminal: each character cell holds two
// modules (upper and lower half blocks), drawn black on white with ANSI colours and a quiet zone
// of two modules, so it reads whatever the terminal's own colours. Nothing when this build has no
// QR encoder (libqrencode) or the payload does not fit in a QR code.
std::optional<std::string> RenderQrCode(std::string_view payload);

}  // namespace kestrom
