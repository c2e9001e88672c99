// TDmSitef: the "/print" handler, which queues a Base64 PDF document for printing.

#include "controller/dm_sitef.h"
#include "controller/field_text.h"
#include "controller/message_envelope.h"
#include "controller/print_document.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/types.h"
#include "printing/print_queue.h"

namespace kestrom {

void TDmSitef::SetPrintQueue(TPrintQueue* queue) {
  MutexLock lock(FPrintQueueLock);
  FPrintQueue = queue;
}

void TDmSitef::Print(const RequestContext& context) {
  ClientChannel& channel = *context.channel;
  const JsonValue& message = context.message;
  // The document is read where it lies in the message: a string is not copied.
  std::string converted;  // the text of a "data" that is not a string
  std::string_view data;
  try {
    if (GetFieldValue(message, "type") != "print") {
      SendErrorMessage(channel, kPrintTypeInvalidMessage);
      return;
    }
    const JsonValue& field = GetField(message, "data");
    if (!field.IsString()) converted = JsonValueText(field);
    data = TrimmedView(field.IsString() ? field.text() : converted);
    if (data.empty()) {
      SendErrorMessage(channel, kPrintDataMissingMessage);
      return;
    }
  } catch (const std::exception& e) {
    SendErrorMessage(channel, e.what());
    return;
  }
  try {
    const std::string file_type = GetFieldValue(message, "file_type");
    if (file_type != "pdf") {
      SendErrorMessage(channel, kPrintFileTypeInvalidMessage);
      return;
    }
    PrintData(channel, file_type, data);
  } catch (const Exception& e) {
    SendErrorMessage(channel, std::string(kPrintErrorPrefix) + e.what());
  }
}

void TDmSitef::PrintData(ClientChannel& channel, const std::string& FileType,
                         std::string_view Data) {
  // The job prints on the printer checked here, whatever the configuration says later.
  const std::string printer = iniConfig.ReadString("sitef", "printer", "");
  if (printer.empty()) {
    SendErrorMessage(channel, kPrinterMissingMessage);
    return;
  }
  if (!FileExists(FBaseDir + "SumatraPDF.exe")) {
    SendErrorMessage(channel, kSumatraMissingMessage);
    return;
  }
  if (!FileExists(FBaseDir + "libmupdf.dll")) {
    SendErrorMessage(channel, kMupdfMissingMessage);
    return;
  }
  std::string path;
  if (FileType == "pdf") {
    try {
      // Decoded straight into the file, a block at a time: the document is never held whole.
      path = WriteNewTempFile(FBaseDir, FileType,
                              [&](const auto& write) { DecodePrintData(Data, write); });
    } catch (const Exception& e) {
      // Sent as it is, not as an error reply.
      channel.Send(std::string(kPrintConversionErrorPrefix) + e.what());
    }
  }
  if (path.empty() || !FileExists(path)) {
    SendErrorMessage(channel, kConvertedFileMissingMessage);
    return;
  }
  MutexLock lock(FPrintQueueLock);
  if (FPrintQueue == nullptr) {
    RemoveFile(path);
    throw Exception("Fila de impressão não iniciada.");
  }
  FPrintQueue->SetPrintSettings("noscale");
  FPrintQueue->AddToQueue(path, printer);
}

}  // namespace kestrom
