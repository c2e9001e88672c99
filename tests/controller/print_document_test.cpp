/*
 * Tests the print document helpers. DecodePrintData turns Base64 text, with or without a data URL
 * prefix, line breaks and blanks, into bytes handed out in blocks. WriteNewTempFile writes content
 * under a drawn number without replacing an existing file and removes a file whose content throws;
 * DrawTempNumber supplies those numbers. TempFolder gives each test its own folder named by
 * process id and test name, emptied before use and removed after.
 */
#include "controller/print_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "net/base64.h"
#include "platform/types.h"

namespace kestrom {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

class TempFolder {
 public:
  TempFolder() {
    path_ = ::testing::TempDir() + "print_document_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Removing first keeps files left by an earlier run of the same test from being counted.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The length argument keeps the zero byte and the bytes after it, which a plain char pointer would
// cut off.
const std::string kDocument = std::string("%PDF-1.4\n\0\xff binary", 18);

// What DecodePrintData gives, joined.
std::string Decoded(std::string_view data) {
  std::string bytes;
  // The callback may run several times, once per block, so the pieces are joined.
  DecodePrintData(data, [&](std::string_view block) { bytes += block; });
  return bytes;
}

// A file content of `bytes` in one piece.
FileContent Content(std::string_view bytes) {
  // The content captures the view, so the caller's bytes must outlive its use.
  return [bytes](const auto& write) { write(bytes); };
}

// `size` bytes of every value.
std::string Binary(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(DecodePrintData, AcceptsDataUrlsLineBreaksAndBlanks) {
  const std::string base64 = Base64Encode(kDocument);
  std::string broken;
  // A line break and a blank follow every four characters, that is, every Base64 group.
  for (size_t i = 0; i < base64.size(); i += 4) broken += base64.substr(i, 4) + "\r\n ";
  for (const std::string& data : {base64, "data:application/pdf;base64," + base64, broken,
                                  "data:application/pdf;base64,\r\n" + broken}) {
    EXPECT_EQ(Decoded(data), kDocument) << data;
  }
  // Everything up to the comma is taken as prefix, leaving no data, which decodes to nothing
  // rather than failing.
  EXPECT_EQ(Decoded("prefix,"), "");
}

// A long text is decoded a block of 65,536 characters at a time: its padding, or its last
// characters without padding, may fall right after a block, and line breaks anywhere.
TEST(DecodePrintData, DecodesALongTextAcrossItsBlocks) {
  // 49152 bytes encode to exactly 65536 characters, one block; 49153 and 49154 add a last group
  // padded "==" and "=" right after it; 98305 bytes fill two blocks and spill one byte.
  for (const size_t size : {49152u, 49153u, 49154u, 98304u + 1}) {
    const std::string document = Binary(size);
    const std::string padded = Base64Encode(document);
    // When there is no padding, find returns npos and the whole text is kept.
    const std::string unpadded = padded.substr(0, padded.find('='));
    std::string broken;
    for (size_t i = 0; i < padded.size(); i += 76) broken += padded.substr(i, 76) + "\r\n";
    for (const std::string& data : {padded, unpadded, broken, "data:," + padded}) {
      EXPECT_EQ(Decoded(data), document) << size << " " << data.size();
    }
  }
}

TEST(DecodePrintData, RefusesWhatIsNotBase64) {
  for (const char* data : {"JVBER*i0x", "JVBERi0\t", "a,b,JVBE", "JVBER"}) {
    EXPECT_THROW(Decoded(data), Exception) << data;
  }
  // A fault after the first block is named at its place in the whole text; "=" is padding only
  // at the very end.
  const std::string block = Base64Encode(Binary(49152));
  struct Case {
    std::string data;
    std::string error;
  };
  // Positions count from 1 over the whole text: "*" in "AB*D" is character 65539; "=" before more
  // data is character 65536; 65537 characters leave one over, an invalid length; "A===" has three
  // padding characters, so its first "=", at 65538, is refused.
  const Case cases[] = {
      {block + "AB*D", "Caractere inválido na posição 65539 do texto Base64."},
      {block.substr(0, 65535) + "=AAAA", "Caractere inválido na posição 65536 do texto Base64."},
      {block + "A", "Tamanho inválido do texto Base64."},
      {block.substr(0, 65535) + "==", "Tamanho inválido do texto Base64."},
      {block + "A===", "Caractere inválido na posição 65538 do texto Base64."},
  };
  for (const Case& c : cases) {
    try {
      Decoded(c.data);
      ADD_FAILURE() << "no failure: " << c.error;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      // Decoding the whole text at once must refuse it too, so splitting into blocks never changes
      // what is accepted.
      EXPECT_THROW(Base64Decode(c.data), Exception) << "the same text in one piece";
    }
  }
}

TEST(WriteNewTempFile, WritesTheDocumentUnderANewName) {
  TempFolder folder;
  const std::string path =
      WriteNewTempFile(folder.path(), "pdf", Content(kDocument), [] { return 42u; });
  EXPECT_EQ(path, folder.path() + "42_Temp.pdf");
  EXPECT_EQ(ReadFile(path), kDocument);
  // Empty content still creates an empty file.
  EXPECT_EQ(ReadFile(WriteNewTempFile(folder.path(), "pdf", Content(""), [] { return 0u; })), "");
}

TEST(WriteNewTempFile, NeverReplacesAnExistingDocument) {
  TempFolder folder;
  std::ofstream(folder.path() + "5_Temp.pdf") << "first request";
  std::vector<uint32_t> draws = {5, 5, 7};
  size_t next = 0;
  const std::string path =
      WriteNewTempFile(folder.path(), "pdf", Content(kDocument), [&] { return draws.at(next++); });
  EXPECT_EQ(path, folder.path() + "7_Temp.pdf");
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(ReadFile(folder.path() + "5_Temp.pdf"), "first request");
  EXPECT_EQ(ReadFile(path), kDocument);

  // A draw that always names an existing file must end in an Exception, so retries are bounded.
  EXPECT_THROW(WriteNewTempFile(folder.path(), "pdf", Content(kDocument), [] { return 5u; }),
               Exception);
}

// A document whose content fails after its first pieces were written leaves no file behind.
TEST(WriteNewTempFile, RemovesADocumentCutShort) {
  TempFolder folder;
  const auto cut_short = [](const auto& write) {
    write("%PDF-1.4");
    throw Exception("Caractere inválido na posição 9 do texto Base64.");
  };
  EXPECT_THROW(WriteNewTempFile(folder.path(), "pdf", cut_short, [] { return 3u; }), Exception);
  // The partial file is removed and the content's Exception passes through.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(WriteNewTempFile, FailureNamesTheCause) {
  TempFolder folder;
  try {
    // No draw function is passed, so the default one names the file.
    WriteNewTempFile(folder.path() + "missing/", "pdf", Content(kDocument));
    FAIL() << "no failure";
  } catch (const Exception& e) {
    // The system's own text for the missing folder follows the name.
    const std::string message = e.what();
    const size_t cause = message.find("_Temp.pdf: ");
    ASSERT_NE(cause, std::string::npos) << message;
    EXPECT_EQ(message.rfind("Não foi possível criar o arquivo " + folder.path() + "missing/", 0),
              0u)
        << message;
    // "_Temp.pdf: " is 11 characters, so this requires at least two characters of system text
    // after it.
    EXPECT_GT(message.size(), cause + 12) << message;
  }
}

TEST(DrawTempNumber, StaysInRangeAndVaries) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 100; ++i) {
    const uint32_t n = DrawTempNumber();
    EXPECT_LT(n, kTempNameRange);
    seen.insert(n);
  }
  // More than 90 distinct values in 100 draws shows the numbers vary.
  EXPECT_GT(seen.size(), 90u);
}

}  // namespace
}  // namespace kestrom
