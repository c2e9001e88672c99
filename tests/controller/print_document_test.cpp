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
  return {std::istreambuf_iterator<char>(in), {}};
}

class TempFolder {
 public:
  TempFolder() {
    path_ = ::testing::TempDir() + "print_document_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string kDocument = std::string("%PDF-1.4\n\0\xff binary", 18);

TEST(DecodePrintData, AcceptsDataUrlsLineBreaksAndBlanks) {
  const std::string base64 = Base64Encode(kDocument);
  std::string broken;
  for (size_t i = 0; i < base64.size(); i += 4) broken += base64.substr(i, 4) + "\r\n ";
  for (const std::string& data : {base64, "data:application/pdf;base64," + base64, broken,
                                  "data:application/pdf;base64,\r\n" + broken}) {
    EXPECT_EQ(DecodePrintData(data), kDocument) << data;
  }
  EXPECT_EQ(DecodePrintData("prefix,"), "");
}

TEST(DecodePrintData, RefusesWhatIsNotBase64) {
  for (const char* data : {"JVBER*i0x", "JVBERi0\t", "a,b,JVBE", "JVBER"}) {
    EXPECT_THROW(DecodePrintData(data), Exception) << data;
  }
}

TEST(WriteNewTempFile, WritesTheDocumentUnderANewName) {
  TempFolder folder;
  const std::string path = WriteNewTempFile(folder.path(), "pdf", kDocument, [] { return 42u; });
  EXPECT_EQ(path, folder.path() + "42_Temp.pdf");
  EXPECT_EQ(ReadFile(path), kDocument);
  EXPECT_EQ(ReadFile(WriteNewTempFile(folder.path(), "pdf", "", [] { return 0u; })), "");
}

TEST(WriteNewTempFile, NeverReplacesAnExistingDocument) {
  TempFolder folder;
  std::ofstream(folder.path() + "5_Temp.pdf") << "first request";
  std::vector<uint32_t> draws = {5, 5, 7};
  size_t next = 0;
  const std::string path =
      WriteNewTempFile(folder.path(), "pdf", kDocument, [&] { return draws.at(next++); });
  EXPECT_EQ(path, folder.path() + "7_Temp.pdf");
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(ReadFile(folder.path() + "5_Temp.pdf"), "first request");
  EXPECT_EQ(ReadFile(path), kDocument);

  EXPECT_THROW(WriteNewTempFile(folder.path(), "pdf", kDocument, [] { return 5u; }), Exception);
}

TEST(WriteNewTempFile, FailureNamesTheCause) {
  TempFolder folder;
  try {
    WriteNewTempFile(folder.path() + "missing/", "pdf", kDocument);
    FAIL() << "no failure";
  } catch (const Exception& e) {
    // The system's own text for the missing folder follows the name.
    const std::string message = e.what();
    const size_t cause = message.find("_Temp.pdf: ");
    ASSERT_NE(cause, std::string::npos) << message;
    EXPECT_EQ(message.rfind("Não foi possível criar o arquivo " + folder.path() + "missing/", 0),
              0u)
        << message;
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
  EXPECT_GT(seen.size(), 90u);
}

}  // namespace
}  // namespace kestrom
