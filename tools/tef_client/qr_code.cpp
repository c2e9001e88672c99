/*
 * Encodes the payload with libqrencode when the build has it and packs the module matrix into
 * half-block characters, two module rows to a line of text; a build without the encoder always
 * yields nothing.
 */
#include "qr_code.h"

#ifdef KESTROM_HAVE_QRENCODE
#include <qrencode.h>

#include <memory>
#endif

namespace kestrom {

#ifdef KESTROM_HAVE_QRENCODE

std::optional<std::string> RenderQrCode(std::string_view payload) {
  const std::string text(payload);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
  if (!code) return std::nullopt;
  constexpr int kQuiet = 2;
  const int width = code->width;
  const int size = width + 2 * kQuiet;
  const auto dark = [&](int row, int column) {
    row -= kQuiet;
    column -= kQuiet;
    if (row < 0 || column < 0 || row >= width || column >= width) return false;
    // Only the low bit of a module byte marks a dark module; positions in the quiet zone fall
    // outside the matrix and read as light.
    return (code->data[row * width + column] & 1) != 0;
  };
  std::string out;
  // Rows go in pairs: with a matrix width of 21 the size is 25, so 13 lines are drawn and the last
  // line's lower half stays light.
  for (int row = 0; row < size; row += 2) {
    out += "\x1b[30;47m";  // black on white
    for (int column = 0; column < size; ++column) {
      const bool top = dark(row, column);
      const bool bottom = row + 1 < size && dark(row + 1, column);
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    out += "\x1b[0m\n";
  }
  return out;
}

#else

std::optional<std::string> RenderQrCode(std::string_view) { return std::nullopt; }

#endif

}  // namespace kestrom
