// Faults around an approved payment: the service program killed (SIGKILL) before the payment
// was settled and started again, and the modes of what it wrote.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "killed_service.h"
#include "net/json_writer.h"

namespace kestrom::test {
namespace {

TEST_F(KilledServiceTest, KilledAfterApprovalBeforeConfirmationReportsThePaymentAtTheNextStart) {
  KillAfterApprovalBeforeConfirmationAndRecover();
}

TEST_F(KilledServiceTest, KilledAfterConfirmationBeforeTheBackupIsRemovedReportsItAtTheNextStart) {
  // A refund: after telling the library to confirm, the component asks the client to keep the
  // receipt, and waits for the acknowledgement with the payment's backup still on disk.
  UseScenario(ApprovingScenario(2, R"({"cmd": 0, "field": 110, "text": "1"})"));
  {
    std::unique_ptr<ServiceProcess> service = StartService();
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    const std::string session = StartSession(*client);
    client->Send(Payment(session));
    client->Until("receipt");
    const JsonValue notice = client->Until("confirmation");
    EXPECT_EQ(Text(notice, "message"), "Transação efetuada com sucesso.\r\nFavor reter o Cupom");
    ASSERT_EQ(BackupFiles(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    service->Kill();
  }
  const std::vector<SimCall> finalised = Journal("FinalizaTransacaoSiTefInterativo");
  ASSERT_EQ(finalised.size(), 1u);
  EXPECT_EQ(Text(finalised[0].args, "confirm"), "1");
  EXPECT_TRUE(backend_->Requests().empty());
  ExpectRecoveredAtNextStart();
}

TEST_F(KilledServiceTest, KilledAfterAFailedBackendPostPostsItAtTheNextStart) {
  ini_->WriteInteger("sitef", "callback_retry_seconds", 1);
  backend_->Answer({.status = 503, .status_text = "Service Unavailable"});
  std::string result;
  std::string session;
  {
    std::unique_ptr<ServiceProcess> service = StartService();
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    session = StartSession(*client);
    result = WriteJson(client->Converse(Payment(session)).back());
    service->Kill();
  }
  ASSERT_FALSE(backend_->Requests().empty());
  const std::vector<HttpTestRequest> failed = backend_->Requests();
  backend_->Answer({.status = 201, .status_text = "Created", .body = R"({"data":42})"});

  std::unique_ptr<ServiceProcess> service = StartService();
  std::unique_ptr<PosClient> client = ConnectWhenListening();
  // The result owed to the backend is posted again, as it was, with the same key.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (backend_->Requests().size() == failed.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "not posted again";
    std::this_thread::sleep_for(20ms);
  }
  const HttpTestRequest posted = backend_->Requests().back();
  EXPECT_EQ(posted.body, failed.front().body);
  EXPECT_EQ(posted.Header("Idempotency-Key"), failed.front().Header("Idempotency-Key"));
  // The till still gets the result it was sent, and the library was told once.
  const std::string again = StartSession(*client);
  EXPECT_EQ(client->RepliesTo(StatusRequest(again, "sale_id", 1234)),
            std::vector<std::string>{result});
  EXPECT_EQ(Journal("IniciaFuncaoSiTefInterativo").size(), 1u);
}

TEST_F(KilledServiceTest, WhatTheServiceWritesIsReadableByItsUserOnly) {
  namespace fs = std::filesystem;
  // A configuration made before the service restricted its files: readable by everyone.
  fs::permissions(ini_->FileName(), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
  ini_->WriteString("sitef", "printer", "Caixa");
  // The print program notes the modes of the document and of its scratch folder as it prints.
  const std::string modes = dir_ + "print_modes";
  std::ofstream(dir_ + "libmupdf.dll") << "";
  std::ofstream(dir_ + "SumatraPDF.exe")
      << "#!/bin/sh\nfor pdf; do :; done\n"
         "while [ $# -gt 0 ]; do [ \"$1\" = -data-dir ] && data=\"$2\"; shift; done\n"
         "stat -c '%a' \"$pdf\" \"$data\" > \""
      << modes << "\"\n";
  fs::permissions(dir_ + "SumatraPDF.exe", fs::perms::owner_all);
  const std::string scenario =
      ApprovingScenario(2, R"({"cmd": 3, "text": "Insira ou passe o cartao"})");
  UseScenario(R"({"finalize_delay_ms": 30000, )" + scenario.substr(1));
  {
    std::unique_ptr<ServiceProcess> service = StartService();
    std::unique_ptr<PosClient> client = ConnectWhenListening();
    JsonValue print = JsonValue::Object();
    print.Add("route", "/print");
    print.Add("type", "print");
    print.Add("data", "JVBERi0xLjQK");
    print.Add("file_type", "pdf");
    client->Send(print);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (ReadFile(modes).empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing printed";
      std::this_thread::sleep_for(10ms);
    }
    // A payment approved and not yet confirmed when the service is killed leaves its backup.
    const std::string session = StartSession(*client);
    client->Send(Payment(session));
    client->Until("receipt");
    client->Until("receipt");
    ASSERT_EQ(BackupFiles(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    service->Kill();
  }
  EXPECT_EQ(ReadFile(modes), "600\n700\n");

  std::vector<std::string> open_to_others;
  size_t checked = 0;
  for (const std::string folder : {"Log", "TEF"}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir_ + folder)) {
      const fs::perms expected = entry.is_directory()
                                     ? fs::perms::owner_all
                                     : fs::perms::owner_read | fs::perms::owner_write;
      if (entry.status().permissions() != expected) open_to_others.push_back(entry.path());
      ++checked;
    }
  }
  // The service log, the component log and their month folders, the backup.
  EXPECT_GE(checked, 5u);
  EXPECT_EQ(open_to_others, std::vector<std::string>{});
  EXPECT_EQ(fs::status(dir_ + "Log").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_ + "TEF").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(ini_->FileName()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace kestrom::test
