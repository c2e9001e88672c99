// SumatraPDF.exe for POSIX: accepts SumatraPDF's silent-print command line and prints the files
// through CUPS `lp`.
//
//   SumatraPDF.exe (-print-to <printer> | -print-to-default) [-print-settings <settings>]
//                  [-silent] [-exit-when-done] [-exit-on-print] [-data-dir <folder>] <file>...
//
// -silent, -exit-when-done and -exit-on-print are accepted and change nothing (this program never
// shows anything and always ends when lp has taken the job); -data-dir is accepted and unused.
// The settings are SumatraPDF's comma-separated list; each entry becomes an lp option:
//   noscale -> -o print-scaling=none      fit -> -o print-scaling=fit
//   shrink -> -o print-scaling=auto-fit    odd, even -> -o page-set=odd|even
//   portrait, landscape -> -o orientation-requested=3|4
//   simplex -> -o sides=one-sided          duplex, duplexlong -> -o sides=two-sided-long-edge
//   duplexshort -> -o sides=two-sided-short-edge
//   color, monochrome -> -o print-color-mode=color|monochrome
//   <n>x -> -n <n> (copies)                paper=<name> -> -o media=<name>
//   page ranges such as 3 or 1-4 -> joined into one -P 3,1-4
//
// Exit codes, as the print queue reads SumatraPDF's:
//   0  lp accepted the job;
//   1  printing failed: lp could not be started or reported an error (its text is on stderr);
//   3  the print settings hold an entry not listed above; nothing printed (the queue then
//      tries again without -print-settings);
//   4  invalid command line (no file, no printer, an option without its value, an unknown
//      option); nothing printed.
// 2, which the queue also takes for success, is never returned.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"

namespace {

using kestrom::AllDigits;
using kestrom::Trim;

constexpr int kPrinted = 0;
constexpr int kPrintFailed = 1;
constexpr int kUnknownSettings = 3;
constexpr int kInvalidCommandLine = 4;

// A page range: "n" or "n-m".
bool IsPageRange(const std::string& entry) {
  const size_t dash = entry.find('-');
  if (dash == std::string::npos) return AllDigits(entry);
  return AllDigits(entry.substr(0, dash)) && AllDigits(entry.substr(dash + 1));
}

// Appends to `options` the lp options for SumatraPDF's settings list; nullopt names the first
// entry that has no meaning here.
std::optional<std::string> MapSettings(const std::string& settings,
                                       std::vector<std::string>& options) {
  struct Simple {
    const char* entry;
    const char* option;
  };
  static constexpr Simple kSimple[] = {
      {"noscale", "print-scaling=none"},
      {"fit", "print-scaling=fit"},
      {"shrink", "print-scaling=auto-fit"},
      {"odd", "page-set=odd"},
      {"even", "page-set=even"},
      {"portrait", "orientation-requested=3"},
      {"landscape", "orientation-requested=4"},
      {"simplex", "sides=one-sided"},
      {"duplex", "sides=two-sided-long-edge"},
      {"duplexlong", "sides=two-sided-long-edge"},
      {"duplexshort", "sides=two-sided-short-edge"},
      {"color", "print-color-mode=color"},
      {"monochrome", "print-color-mode=monochrome"},
  };
  std::string ranges;
  size_t start = 0;
  while (start <= settings.size()) {
    const size_t comma = std::min(settings.find(',', start), settings.size());
    const std::string entry = Trim(settings.substr(start, comma - start), " \t");
    start = comma + 1;
    if (entry.empty()) continue;
    bool known = false;
    for (const Simple& simple : kSimple) {
      if (entry == simple.entry) {
        options.insert(options.end(), {"-o", simple.option});
        known = true;
      }
    }
    if (known) continue;
    if (entry.size() > 1 && entry.back() == 'x' && AllDigits(entry.substr(0, entry.size() - 1))) {
      options.insert(options.end(), {"-n", entry.substr(0, entry.size() - 1)});
    } else if (entry.rfind("paper=", 0) == 0 && entry.size() > 6) {
      options.insert(options.end(), {"-o", "media=" + entry.substr(6)});
    } else if (IsPageRange(entry)) {
      ranges += (ranges.empty() ? "" : ",") + entry;
    } else {
      return entry;
    }
  }
  if (!ranges.empty()) options.insert(options.end(), {"-P", ranges});
  return std::nullopt;
}

int Fail(int code, const std::string& message) {
  std::cerr << "SumatraPDF.exe: " << message << '\n';
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> printer;  // empty text: the default destination
  std::string settings;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "-print-to" || arg == "-print-settings" || arg == "-data-dir") {
      const std::optional<std::string> given = value();
      if (!given) return Fail(kInvalidCommandLine, arg + " needs a value");
      if (arg == "-print-to") {
        if (given->empty()) return Fail(kInvalidCommandLine, "-print-to needs a printer name");
        printer = *given;
      } else if (arg == "-print-settings") {
        settings = *given;
      }
    } else if (arg == "-print-to-default") {
      printer = std::string();
    } else if (arg == "-silent" || arg == "-exit-when-done" || arg == "-exit-on-print") {
      // Accepted; they change nothing here.
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail(kInvalidCommandLine, "unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (!printer) return Fail(kInvalidCommandLine, "-print-to or -print-to-default is required");
  if (files.empty()) return Fail(kInvalidCommandLine, "no file to print");

  std::vector<std::string> lp = {"lp"};
  if (!printer->empty()) lp.insert(lp.end(), {"-d", *printer});
  if (const std::optional<std::string> unknown = MapSettings(settings, lp)) {
    return Fail(kUnknownSettings, "unknown print setting \"" + *unknown + "\"");
  }
  lp.insert(lp.end(), files.begin(), files.end());

  try {
    const int code =
        kestrom::Process::Start(lp, {.search_path = true, .own_process_group = false}).Wait();
    if (code != 0) return Fail(kPrintFailed, "lp ended with code " + std::to_string(code));
    return kPrinted;
  } catch (const std::exception& e) {
    return Fail(kPrintFailed, e.what());
  }
}
