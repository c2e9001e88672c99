// Small text helpers of the payment component's records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

// `texto` with the ASCII letters a-z in upper case.
std::string Maiusculas(std::string_view texto);
// Only the digits 0-9 of `texto`.
std::string SoDigitos(std::string_view texto);
// The lines of `texto`: each line ends at CR LF, LF or CR; a final line end adds no empty line.
std::vector<std::string> DivideLinhas(std::string_view texto);

}  // namespace kestrom
