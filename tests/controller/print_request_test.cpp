// The print request, driven as a client sends it, into a real print queue whose SumatraPDF is a
// stand-in that keeps what it was asked to print.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controller_server.h"
#include "net/base64.h"
#include "platform/types.h"
#include "printing/print_queue.h"
#include "support/test_system.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

// The length argument keeps the zero byte and the bytes after it.
const std::string kDocument = std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n\0 trailer", 25);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string PrintMessage(const std::string& data, const std::string& file_type = "pdf") {
  // The data goes into the JSON unescaped, so callers pass it already JSON-escaped.
  return R"({"route":"/print","type":"print","data":")" + data + R"(","file_type":")" + file_type +
         R"("})";
}

class PrintRequest : public ControllerServer {
 protected:
  void SetUp() override {
    ControllerServer::SetUp();
    Deploy(true, true, true);
    // The queue runs the SumatraPDF.exe that Deploy installs, and its log lines join the
    // controller's in log_ so tests can wait on them.
    queue_ = std::make_unique<TPrintQueue>(dir_ + "SumatraPDF.exe");
    queue_->SetLogCallback([sink = log_.Sink()](const std::string& line) { sink(line); });
    queue_->Start();
    dm_->SetPrintQueue(queue_.get());
  }

  void TearDown() override {
    // The pointer is cleared before the queue is destroyed so dm_ never holds a freed queue; dm_
    // may be null if SetUp stopped early.
    if (dm_) dm_->SetPrintQueue(nullptr);
    queue_.reset();
    ControllerServer::TearDown();
  }

  // Sets up the program folder: the printer key, SumatraPDF.exe (a stand-in that records the
  // document it is given and its arguments) and libmupdf.dll.
  void Deploy(bool printer, bool sumatra, bool mupdf) {
    // An empty printer value means no printer is set.
    ini_->WriteString("sitef", "printer", printer ? "Balcao" : "");
    const std::string sumatra_path = dir_ + "SumatraPDF.exe";
    // Files are removed first, so a false flag leaves that file absent.
    fs::remove(sumatra_path);
    if (sumatra) InstallPrintStandIn(sumatra_path);
    fs::remove(dir_ + "libmupdf.dll");
    if (mupdf) std::ofstream(dir_ + "libmupdf.dll") << "stand-in";
  }

  // The temporary documents left in the program folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      // Temporary documents carry "_Temp." in their names, as WriteNewTempFile names them.
      if (name.find("_Temp.") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  std::unique_ptr<TPrintQueue> queue_;
};

TEST_F(PrintRequest, RefusesIncompleteRequests) {
  const std::string data = Base64Encode(kDocument);
  const struct {
    std::string message;
    std::string reply;
  } cases[] = {
      {R"({"route":"/print","type":"Print","data":"x","file_type":"pdf"})",
       "Campo type diferente de print."},
      {R"({"route":"/print","data":"x","file_type":"pdf"})", "Campo type nao encontrado."},
      {R"({"route":"/print","type":"print","file_type":"pdf"})", "Campo data nao encontrado."},
      {PrintMessage(""), "Campo \"data\" não foi preenchido."},
      {PrintMessage(" \\r\\n\\t "), "Campo \"data\" não foi preenchido."},
      {PrintMessage(data, "PDF"), "Tipo do arquivo inválido. Valor permitido [pdf]"},
      {PrintMessage(data, "pdf "), "Tipo do arquivo inválido. Valor permitido [pdf]"},
      {R"({"route":"/print","type":"print","data":")" + data + "\"}",
       "Erro ao imprimir: Campo file_type nao encontrado."},
  };
  // The type is matched case-sensitively and checked before the data; data that is empty or only
  // blanks counts as not filled; file_type must be exactly "pdf"; a missing file_type is reported
  // inside "Erro ao imprimir:".
  for (const auto& c : cases) EXPECT_EQ(Ask(c.message), Error(c.reply)) << c.message;
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

TEST_F(PrintRequest, RefusesWhenTheProgramFolderIsNotReady) {
  const struct {
    bool printer, sumatra, mupdf;
    std::string reply;
  } cases[] = {
      {false, true, true, "Impressora não definida."},
      {true, false, true, "SumatraPDF não localizado."},
      {true, true, false, "libmupdf.dll não localizado."},
      {false, false, false, "Impressora não definida."},
  };
  for (const auto& c : cases) {
    Deploy(c.printer, c.sumatra, c.mupdf);
    // With nothing deployed the printer is reported, so it is checked before the two files.
    EXPECT_EQ(Ask(PrintMessage(Base64Encode(kDocument))), Error(c.reply)) << c.reply;
  }
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  // No refused request reached the queue.
  EXPECT_FALSE(log_.Contains("Arquivo adicionado na fila"));
}

TEST_F(PrintRequest, SendsAConversionFailureAsBareText) {
  std::string decode_failure;
  try {
    Base64Decode("JVBER*i0x");
  } catch (const Exception& e) {
    // The decoder's own message is captured so the expected reply does not repeat its wording.
    decode_failure = e.what();
  }
  ASSERT_FALSE(decode_failure.empty());
  // The conversion failure arrives as plain text rather than an error object, followed by a second
  // error reply; RepliesTo gathers both.
  EXPECT_EQ(RepliesTo(PrintMessage("data:application/pdf;base64,JVBER*i0x")),
            (std::vector<std::string>{"Erro na conversão do arquivo: " + decode_failure,
                                      Error("Arquivo convertido não localizado.")}));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

TEST_F(PrintRequest, QueuesTheDecodedDocumentForTheConfiguredPrinterWithoutReply) {
  // The printer set after the queue started is the one the job prints on.
  ini_->WriteString("sitef", "printer", "Caixa 3");
  std::string broken;  // Base64 cut into lines, as some clients send it
  const std::string data = Base64Encode(kDocument);
  // "\\r\\n" puts a backslash escape into the JSON, which the JSON reader turns into a real CR LF
  // before decoding.
  for (size_t i = 0; i < data.size(); i += 8) broken += data.substr(i, 8) + "\\r\\n";
  // Success sends no reply, so completion is seen only in the log.
  ExpectNoReply(PrintMessage("data:application/pdf;base64," + broken));
  ASSERT_TRUE(log_.WaitFor("Impressão concluída: "));

  const std::vector<std::string> lines = log_.Lines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.starts_with("Iniciando impressão: "); }),
            1)
      << "printed once";
  EXPECT_EQ(ReadFile(dir_ + "printed.pdf"), kDocument);
  const std::string arguments = ReadFile(dir_ + "printed");
  // The program writes its arguments one per line, and the printer name in them is the one read
  // from the ini after the queue started.
  EXPECT_NE(arguments.find("-print-to\nCaixa 3\n-print-settings\nnoscale\n"), std::string::npos)
      << arguments;
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});  // the queue removed it after printing
}

TEST_F(PrintRequest, KeepsNoDocumentWhenTheQueueIsGone) {
  // Without a queue the request is refused, and the decoded document is not kept.
  dm_->SetPrintQueue(nullptr);
  EXPECT_EQ(Ask(PrintMessage(Base64Encode(kDocument))),
            Error("Erro ao imprimir: Fila de impressão não iniciada."));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrom::test
