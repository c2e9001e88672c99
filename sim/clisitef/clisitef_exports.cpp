// The entry points of the simulated CliSiTef library, under CliSiTef's own names, argument lists
// and calling convention. Texts in and out are NUL-terminated code page 1252; a null text reads as
// empty. Every call writes one journal entry (journal.h) after it has done its work.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "journal.h"
#include "platform/file_version.h"
#include "sim_platform.h"
#include "simulator.h"

KESTROM_EMBED_FILE_VERSION(KESTROM_FILE_VERSION);

namespace {

using kestrom::AnsiString;
using kestrom::sim::JournalEntry;
using kestrom::sim::Simulator;

AnsiString Read(const char* text) { return text == nullptr ? AnsiString() : AnsiString(text); }

// The text in `buffer` up to its first NUL, reading at most `size` bytes.
AnsiString ReadBuffer(const char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return {};
  const void* nul = std::memchr(buffer, '\0', static_cast<size_t>(size));
  return AnsiString(
      buffer, nul == nullptr ? static_cast<size_t>(size) : static_cast<const char*>(nul) - buffer);
}

// Copies `text` into `area` of `size` bytes, cut so that it fits with its NUL.
void WriteBuffer(char* area, int32_t size, const AnsiString& text) {
  if (area == nullptr || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(area, text.data(), n);
  area[n] = '\0';
}

}  // namespace

CLISITEF_EXPORT int32_t KESTROM_STDCALL ConfiguraIntSiTefInterativoEx(const char* ip,
                                                                      const char* store,
                                                                      const char* terminal,
                                                                      int32_t /*reserved*/,
                                                                      const char* params) {
  const int32_t result = Simulator::Instance().Configure();
  JournalEntry("ConfiguraIntSiTefInterativoEx")
      .Text("ip", ip)
      .Text("store", store)
      .Text("terminal", terminal)
      .Text("params", params)
      .Write();
  return result;
}

CLISITEF_EXPORT int32_t KESTROM_STDCALL IniciaFuncaoSiTefInterativo(
    int32_t function, const char* value, const char* document, const char* date, const char* time,
    const char* op, const char* restrictions) {
  const int32_t status = Simulator::Instance().Start(
      function, {Read(value), Read(document), Read(date), Read(time), Read(op)});
  JournalEntry("IniciaFuncaoSiTefInterativo")
      .Number("function", function)
      .Text("value", value)
      .Text("document", document)
      .Text("date", date)
      .Text("time", time)
      .Text("operator", op)
      .Text("restrictions", restrictions)
      .Write();
  return status;
}

CLISITEF_EXPORT int32_t KESTROM_STDCALL ContinuaFuncaoSiTefInterativo(int32_t* command,
                                                                      int32_t* field, int16_t* min,
                                                                      int16_t* max, char* buffer,
                                                                      int32_t size,
                                                                      int32_t continua) {
  const AnsiString answer = ReadBuffer(buffer, size);
  const kestrom::sim::StepOutput out = Simulator::Instance().Continue(continua, answer);
  if (out.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(out.delay_ms));
  if (out.status == kestrom::sim::kStatusContinue) {
    if (command != nullptr) *command = out.cmd;
    if (field != nullptr) *field = out.field;
    if (min != nullptr) *min = out.min;
    if (max != nullptr) *max = out.max;
  }
  WriteBuffer(buffer, size, out.text);
  JournalEntry("ContinuaFuncaoSiTefInterativo")
      .Number("continua", continua)
      .Text("answer", answer.c_str())
      .Number("status", out.status)
      .Number("cmd", command == nullptr ? 0 : *command)
      .Number("field", field == nullptr ? 0 : *field)
      .Write();
  return out.status;
}

CLISITEF_EXPORT void KESTROM_STDCALL FinalizaTransacaoSiTefInterativo(int32_t confirm,
                                                                      const char* document,
                                                                      const char* date,
                                                                      const char* time) {
  // The delay comes first: a process stopped during it has finalised nothing and journalled
  // nothing, as when it dies before reaching the library.
  const int32_t delay_ms = Simulator::Instance().FinalizeDelayMs();
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  Simulator::Instance().Finalize(confirm, Read(document));
  JournalEntry("FinalizaTransacaoSiTefInterativo")
      .Number("confirm", confirm)
      .Text("document", document)
      .Text("date", date)
      .Text("time", time)
      .Write();
}

CLISITEF_EXPORT int32_t KESTROM_STDCALL EscreveMensagemPermanentePinPad(const char* message) {
  JournalEntry("EscreveMensagemPermanentePinPad").Text("message", message).Write();
  return 0;
}

CLISITEF_EXPORT int32_t KESTROM_STDCALL ObtemQuantidadeTransacoesPendentes(const char* date,
                                                                           const char* document) {
  const int32_t count = Simulator::Instance().PendingCount(Read(date), document);
  JournalEntry("ObtemQuantidadeTransacoesPendentes")
      .Text("date", date)
      .Text("document", document)
      .Write();
  return count;
}

#ifndef CLISITEF_SIM_WITHOUT_PINPAD_CHECK
CLISITEF_EXPORT int32_t KESTROM_STDCALL VerificaPresencaPinPad() {
  const int32_t result = Simulator::Instance().PinPad();
  JournalEntry("VerificaPresencaPinPad").Write();
  return result;
}
#endif

// The work area is left as it is.
CLISITEF_EXPORT int32_t KESTROM_STDCALL LeTrilha3(char* /*area*/) {
  const int32_t status = Simulator::Instance().ReadTrack3();
  JournalEntry("LeTrilha3").Write();
  return status;
}

// The first area comes back empty; the identifier and its complement fill the other two.
CLISITEF_EXPORT int32_t KESTROM_STDCALL LeCartaoDiretoEx(char* area25, char* id129,
                                                         char* complement129, int16_t /*number*/,
                                                         int32_t /*zero*/) {
  const kestrom::sim::CardRead card = Simulator::Instance().ReadCard();
  WriteBuffer(area25, 25, {});
  WriteBuffer(id129, 129, card.id);
  WriteBuffer(complement129, 129, card.complement);
  JournalEntry("LeCartaoDiretoEx").Write();
  return card.status;
}

CLISITEF_EXPORT int32_t KESTROM_STDCALL LeCartaoSeguro() {
  JournalEntry("LeCartaoSeguro").Write();
  return 0;
}

CLISITEF_EXPORT int32_t KESTROM_STDCALL LeCartaoDiretoSeguro() {
  JournalEntry("LeCartaoDiretoSeguro").Write();
  return 0;
}
