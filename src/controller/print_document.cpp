#include "controller/print_document.h"

#include <random>

#include "net/base64.h"
#include "platform/files.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// Drawing again this many times without finding a free name means the folder is full of them.
constexpr int kMaxNameDraws = 1000;

}  // namespace

std::string DecodePrintData(std::string_view data) {
  std::string text;
  text.reserve(data.size());
  for (const char c : data) {
    if (c != '\n' && c != '\r' && c != ' ') text += c;
  }
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text.erase(0, comma + 1);
  return Base64Decode(text);
}

uint32_t DrawTempNumber() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, kTempNameRange - 1)(engine);
}

std::string WriteNewTempFile(const std::string& folder, const std::string& file_type,
                             std::string_view bytes, const TempNameDraw& draw) {
  for (int attempt = 0; attempt < kMaxNameDraws; ++attempt) {
    const std::string path = folder + std::to_string(draw()) + "_Temp." + file_type;
    const FileResult created = CreateNewFile(path, bytes);
    switch (created.status) {
      case FileResult::Status::kOk:
        return path;
      case FileResult::Status::kExists:
        continue;
      case FileResult::Status::kIoFailed:
        throw Exception("Não foi possível gravar o arquivo " + path + ": " + created.error);
      default:
        throw Exception("Não foi possível criar o arquivo " + path + ": " + created.error);
    }
  }
  throw Exception("Nenhum nome livre para o arquivo temporário em " + folder);
}

}  // namespace kestrom
