// kestrom-log: prints the service log and the TEF component log of one day of a deployment, in
// UTF-8 (they are stored in code page 1252), merged in time order, each line marked with the log
// it comes from.
//
//   kestrom-log [--deployment DIR] [--date yyyy-mm-dd]
//
// Exit status: 0 lines printed, 1 no log line on that day, 2 usage error or missing folder.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/service_log.h"
#include "clisitef/tef_log.h"
#include "deployment.h"
#include "platform/cp1252.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "platform/types.h"

KESTROM_EMBED_FILE_VERSION(KESTROM_FILE_VERSION);

namespace kestrom {
namespace {

constexpr int kExitPrinted = 0;
constexpr int kExitNothing = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] = R"(Usage: kestrom-log [--deployment DIR] [--date yyyy-mm-dd]

Prints one day of a deployment's logs in UTF-8: the service log (Log/<Month>-yyyy/
KestromSiTefService dd-mm-yyyy.log) and the TEF component log (Log/mm-yyyy/TEF-dd-mm-yyyy.log,
named after the day the service started, so a service running since an earlier day has that
day's lines in the file of its start), merged in time order. Each line is the local time, the
log it comes from ("service" or "tef") and its text:

  14:07:09     service  CliSiTef inicializado.
  14:07:09.123 tef      ConfirmarTransacoesPendentes

The service log stamps whole seconds; its line comes before the TEF lines of the same second.
A text of several lines keeps the time and mark of its first line; blank lines are left out.

  --deployment DIR  the service's deployment folder, which holds Log/ (default: dist/ holding
                    SvcKestromSiTef.ini, looked for in the current folder and the folders
                    above it, then above this program)
  --date yyyy-mm-dd the day to print (default: today)
  --help            this text

Exit status: 0 lines printed, 1 no log line on that day, 2 usage error or missing folder.
)";

class UsageError : public Exception {
 public:
  using Exception::Exception;
};

// One line of either log: its local time in milliseconds of the day, its source and its text
// in UTF-8 (with any continuation lines).
struct Entry {
  int64_t at_ms = 0;
  bool has_ms = false;  // the TEF log stamps milliseconds, the service log whole seconds
  std::string source;
  std::string text;
};

std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return std::nullopt;
  const std::string part(text.substr(at, count));
  if (!AllDigits(part)) return std::nullopt;
  return static_cast<int>(*ParseInteger(part));
}

// The lines of `content` without their CR LF; a last line without an end counts too.
std::vector<std::string_view> Lines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

// Adds `line` to `entries`: a new entry when it was `stamped`, else (a text's further line) to
// the last entry. Blank lines, and further lines before any stamped one, are dropped.
void Add(std::vector<Entry>& entries, std::string_view line, std::optional<Entry> stamped) {
  if (stamped) {
    entries.push_back(std::move(*stamped));
  } else if (!entries.empty() && !Trim(line).empty()) {
    entries.back().text.append("\n").append(AnsiToUtf8(line));
  }
}

// "[dd/mm/yyyy hh:nn:ss] text"; nothing for any other line.
std::optional<Entry> ServiceLine(std::string_view line) {
  constexpr size_t kTextAt = 22;  // after "[dd/mm/yyyy hh:nn:ss] "
  if (line.size() < kTextAt || line[0] != '[' || line.substr(20, 2) != "] ") return std::nullopt;
  const auto d = Digits(line, 1, 2), m = Digits(line, 4, 2), y = Digits(line, 7, 4);
  const auto h = Digits(line, 12, 2), n = Digits(line, 15, 2), s = Digits(line, 18, 2);
  if (!d || !m || !y || !h || !n || !s) return std::nullopt;
  return Entry{.at_ms = ((*h * 60LL + *n) * 60 + *s) * 1000,
               .has_ms = false,
               .source = "service",
               .text = AnsiToUtf8(line.substr(kTextAt))};
}

// "-- dd/mm hh:nn:ss:zzz - text"; nothing for any other line. `day` and `month` receive its
// dd/mm.
std::optional<Entry> TefLine(std::string_view line, int& day, int& month) {
  constexpr size_t kTextAt = 24;  // after "-- dd/mm hh:nn:ss:zzz - "
  if (line.size() < kTextAt - 1 || !line.starts_with("-- ") || line.substr(21, 3) != " - ") {
    return std::nullopt;
  }
  const auto d = Digits(line, 3, 2), m = Digits(line, 6, 2);
  const auto h = Digits(line, 9, 2), n = Digits(line, 12, 2), s = Digits(line, 15, 2),
             z = Digits(line, 18, 3);
  if (!d || !m || !h || !n || !s || !z) return std::nullopt;
  day = *d;
  month = *m;
  return Entry{.at_ms = ((*h * 60LL + *n) * 60 + *s) * 1000 + *z,
               .has_ms = true,
               .source = "tef",
               .text = AnsiToUtf8(line.substr(std::min(kTextAt, line.size())))};
}

// The file's bytes; empty when there is no such file.
std::string ReadLog(const std::string& path) {
  std::string content;
  const FileResult read = ReadWholeFile(path, content);
  if (read.status == FileResult::Status::kNotFound) return {};
  if (!read.ok()) throw Exception("cannot read " + path + ": " + read.error);
  return content;
}

// The service log lines of `day`.
std::vector<Entry> ServiceEntries(const std::string& base_dir, TDateTime day) {
  std::vector<Entry> entries;
  const std::string content = ReadLog(TServiceLog(base_dir).FileNameFor(day));
  for (const std::string_view line : Lines(content)) Add(entries, line, ServiceLine(line));
  return entries;
}

// The date in a TEF log file name "TEF-dd-mm-yyyy.log", or nothing.
std::optional<TDateTime> TefFileDate(const std::string& name) {
  if (name.size() != 18 || !name.starts_with("TEF-") || !name.ends_with(".log")) {
    return std::nullopt;
  }
  const auto d = Digits(name, 4, 2), m = Digits(name, 7, 2), y = Digits(name, 10, 4);
  TDateTime date;
  if (!d || !m || !y || !TDateTime::TryFromParts({.year = *y, .month = *m, .day = *d}, date)) {
    return std::nullopt;
  }
  return date;
}

// The TEF log lines of `day`: those in the file of a service started that day and those in the
// file of the latest start before it (a service that ran past midnight). A file's lines carry
// day and month only; a file holds the days from its start on, in order, so their year is the
// start's until the first line of a new year.
std::vector<Entry> TefEntries(const std::string& base_dir, TDateTime day) {
  std::optional<TDateTime> earlier;
  std::error_code error;
  for (const auto& month : std::filesystem::directory_iterator(base_dir + "Log", error)) {
    for (const auto& file : std::filesystem::directory_iterator(month.path(), error)) {
      const std::optional<TDateTime> started = TefFileDate(file.path().filename().string());
      if (started && *started < day && (!earlier || *earlier < *started)) earlier = started;
    }
  }
  const TDateTime::Parts wanted = day.Decode();
  std::vector<Entry> entries;
  for (const std::optional<TDateTime> started : {earlier, std::optional<TDateTime>(day)}) {
    if (!started) continue;
    const std::string content = ReadLog(ComponentLogPath(base_dir, *started));
    const TDateTime::Parts start = started->Decode();
    int year = start.year;  // the lines' year: the start's, then one more at each new year
    int last = start.month * 100 + start.day;
    bool on_day = false;  // whether the last stamped line was of `day`
    for (const std::string_view line : Lines(content)) {
      int line_day = 0, line_month = 0;
      std::optional<Entry> entry = TefLine(line, line_day, line_month);
      if (entry) {
        const int month_day = line_month * 100 + line_day;
        if (month_day < last) ++year;
        last = month_day;
        on_day = year == wanted.year && month_day == wanted.month * 100 + wanted.day;
      }
      if (on_day) Add(entries, line, std::move(entry));
    }
  }
  return entries;
}

std::string FormatEntry(const Entry& entry) {
  const int64_t seconds = entry.at_ms / 1000;
  std::string time = FormatDateTime("hh:nn:ss", TDateTime::FromMilliseconds(seconds * 1000));
  if (entry.has_ms) {
    const std::string ms = std::to_string(1000 + entry.at_ms % 1000);
    time.append(".").append(ms, 1);
  } else {
    time += "    ";
  }
  std::string source = entry.source;
  source.resize(8, ' ');
  std::string text = entry.text;
  // Further lines of a text are indented under its first.
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 1) {
    text.insert(at + 1, std::string(22, ' '));
  }
  return time + " " + source + " " + text;
}

// `service` and `tef` merged by time, each keeping its own order; at the same second the
// service line comes first.
std::vector<Entry> Merge(const std::vector<Entry>& service, const std::vector<Entry>& tef) {
  std::vector<Entry> merged;
  size_t s = 0, t = 0;
  while (s < service.size() || t < tef.size()) {
    const bool take_service =
        t == tef.size() || (s < service.size() && service[s].at_ms <= tef[t].at_ms);
    merged.push_back(take_service ? service[s++] : tef[t++]);
  }
  return merged;
}

TDateTime ParseDay(const std::string& text) {
  TDateTime day;
  const auto y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !y || !m || !d ||
      !TDateTime::TryFromParts({.year = *y, .month = *m, .day = *d}, day)) {
    throw UsageError("--date needs a day as \"yyyy-mm-dd\", got \"" + text + "\"");
  }
  return day;
}

int Run(const std::vector<std::string>& args) {
  std::optional<std::string> deployment;
  TDateTime day = Now().DateOnly();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitPrinted;
    }
    if (arg != "--deployment" && arg != "--date") throw UsageError("unknown argument " + arg);
    if (i + 1 == args.size()) throw UsageError("option " + arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--deployment") {
      deployment = value;
    } else {
      day = ParseDay(value);
    }
  }
  if (!deployment) {
    const std::optional<std::filesystem::path> found = FindDeployment(ExecutableDir());
    if (!found) {
      throw UsageError("no deployment folder found (dist/ holding " + std::string(kDeploymentIni) +
                       "); name one with --deployment DIR");
    }
    deployment = found->string();
  }
  std::error_code error;
  if (!std::filesystem::is_directory(*deployment, error)) {
    throw UsageError("the deployment folder " + *deployment + " does not exist");
  }
  const std::string base_dir = IncludeTrailingPathDelimiter(*deployment);
  if (!std::filesystem::is_directory(base_dir + "Log", error)) {
    throw UsageError("the deployment folder " + *deployment +
                     " has no Log folder (has the service run there?)");
  }
  const std::vector<Entry> merged = Merge(ServiceEntries(base_dir, day), TefEntries(base_dir, day));
  if (merged.empty()) {
    std::cerr << "kestrom-log: no log line on " << FormatDateTime("yyyy-mm-dd", day) << " in "
              << base_dir << "Log\n";
    return kExitNothing;
  }
  for (const Entry& entry : merged) std::cout << FormatEntry(entry) << '\n';
  return kExitPrinted;
}

}  // namespace
}  // namespace kestrom

int main(int argc, char** argv) {
  using namespace kestrom;
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "kestrom-log: " << e.what() << "\nsee kestrom-log --help\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kestrom-log: " << e.what() << '\n';
    return kExitUsage;
  }
}
