// A host for the payment component in tests: a TZuCliSiTef wired to the CliSiTef simulator
// library in a private temporary folder, every callback answered from scripted queues and every
// callback call recorded.
//
// The simulator reads its scenario from CLISITEF_SIM_SCENARIO at each configuration and writes
// its journal to CLISITEF_SIM_JOURNAL; the host points both at files of its folder for its
// whole life. The variables are process-wide: only one host may live at a time.
//
// An answer queue that is empty leaves the callback's in/out values as the component passed
// them, which is what the component expects of an absent callback; the printer commands answer
// success (1) unless scripted otherwise. Single-threaded, like the component.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "platform/currency.h"
#include "platform/types.h"

namespace kestrom::test {

#ifdef KESTROM_BINARY_DIR
// The folder of the simulator library built with this tree.
inline constexpr char kSimulatorDllDir[] = KESTROM_BINARY_DIR "/dll/";
#endif

// One callback call as the component made it; only the members the callback has are set.
struct HostCall {
  std::string callback;  // "OnExibeMsg", "OnExibeMenu", "OnObtemCampo", ...
  // The name of the enumeration value passed: opmYesNo, tcCurrency, opeAbreGerencial,
  // ineEstadoECF, trVinculado, reqIniciando, respProcessando...
  std::string operation;
  // Mensagem, Titulo, QRCode, Arquivo, COO (OnComandaECFAbreVinculado) or IndiceECF
  // (OnComandaECFPagamento).
  std::string text;
  std::vector<std::string> lines;  // menu options; the receipt copy's lines
  int32_t field = 0;               // TipoCampo; Via; SegundosTimeOut
  int32_t min = 0;                 // TamanhoMinimo
  int32_t max = 0;                 // TamanhoMaximo
  std::string entry;               // Resposta on entry; IndiceECF of OnComandaECFAbreVinculado
  Currency value;                  // Valor, DescAcre
  bool flag = false;               // Cancelado of OnComandaImpressao
  // The content lines (8-bit) of each response handed over: the one record of OnComandaECF,
  // OnComandaImpressao and OnAntesCancelarTransacao, every pending response of
  // OnDepoisConfirmarTransacoes and OnDepoisCancelarTransacoes.
  std::vector<std::vector<AnsiString>> responses;
};

struct MenuAnswer {
  int32_t item = -1;  // ItemSelecionado
  bool voltar = false;
};

// An answer to OnObtemCampo or OnObtemCheque.
struct FieldAnswer {
  std::string resposta;  // UTF-8, handed to the component as 8-bit text
  bool digitado = true;
  bool voltar = false;
};

// Answers handed out in order, one per call of the callback named.
struct HostScript {
  // OnExibeMsg with opmYesNo or opmYesNoCustom (other messages are only recorded).
  std::deque<TModalResult> yes_no;
  std::deque<MenuAnswer> menus;
  // OnObtemCampo and OnObtemCheque, in call order.
  std::deque<FieldAnswer> fields;
  // OnObterSenha: VoltarMenu.
  std::deque<bool> passwords;
  // OnAguardaResp: Interromper.
  std::deque<bool> waits;
  // OnInfoECF answers; when empty, `estado_ecf` for ineEstadoECF and "0" for the others.
  std::deque<std::string> info_ecf;
  std::string estado_ecf = "L";
  // RetornoECF / RetornoImpressao by callback name ("OnComandaECF", "OnComandaImpressao",
  // "OnComandaECFImprimeVia", ...); when a queue is empty, `default_returns` of that name,
  // else the value the component passed.
  std::map<std::string, std::deque<int32_t>> returns;
  std::map<std::string, int32_t> default_returns = {
      {"OnComandaECF", 1},           {"OnComandaECFSubtotaliza", 1},
      {"OnComandaECFPagamento", 1},  {"OnComandaECFAbreVinculado", 1},
      {"OnComandaECFImprimeVia", 1},
  };
};

// One line of the simulator's journal.
struct JournalEntry {
  std::string fn;
  // Every other key: texts as they are (UTF-8), numbers in decimal, null as an empty text.
  std::map<std::string, std::string> args;

  // The argument `key`; an empty text when absent.
  std::string operator[](const std::string& key) const;
  // The argument `key` read as a decimal integer (0 when absent).
  int64_t Int(const std::string& key) const;
};

class CliSiTefTestHost {
 public:
  // Makes the folder, points the simulator at it (scenario "{}" until Scenario is called),
  // loads the library from `dll_dir` and wires every callback. The component is configured as
  // the service configures it, with service mode on, its backups in BackupDir() and its log in
  // LogPath(); it is not initialised.
  explicit CliSiTefTestHost(const std::string& dll_dir);
  ~CliSiTefTestHost();
  CliSiTefTestHost(const CliSiTefTestHost&) = delete;
  CliSiTefTestHost& operator=(const CliSiTefTestHost&) = delete;

  TZuCliSiTef& Zu() { return zu_; }
  TZuCliSiTefCliSiTef& Tef() { return zu_.TEFCliSiTef(); }

  // Writes the simulator's scenario; the library reads it at its next configuration.
  void Scenario(const std::string& json);
  // Uses the simulator's built-in scenario from the next configuration on.
  void UseBuiltInScenario();
  // Zu().Inicializar(gpCliSiTef).
  void Inicializar();
  // De-initialises and initialises again, so the library reads the scenario again.
  void Reconfigurar();

  // The journal's lines, in call order; only those of entry point `fn` when it is not empty.
  std::vector<JournalEntry> Journal(const std::string& fn = "") const;
  // Empties the journal.
  void ClearJournal();
  // The recorded calls of `callback`, in call order.
  std::vector<HostCall> Calls(const std::string& callback) const;
  // The TEF log's content (8-bit text).
  std::string Log() const;

  // Ends with "/".
  const std::string& Dir() const { return dir_; }
  std::string BackupDir() const { return dir_ + "TEF"; }
  std::string LogPath() const { return dir_ + "tef.log"; }

  HostScript script;
  // Every callback call, in order.
  std::vector<HostCall> calls;
  // Runs after a call is recorded and before it is answered; it may throw (the exception leaves
  // the callback) or call into the component.
  std::function<void(const HostCall&)> on_call;

 private:
  // Records a call of `callback`; the caller fills in its arguments, then runs Notify.
  HostCall& Begin(const char* callback);
  // Runs on_call with the call recorded last.
  void Notify();
  int32_t Return(const std::string& callback, int32_t entry);
  void Wire();

  std::string dir_;
  std::string scenario_path_;
  std::string journal_path_;
  TZuCliSiTef zu_;
};

// The value of key `identificacao`-`sequencia` in response content `lines` (the text after
// " = "); empty when the key is absent.
AnsiString ValorDoConteudo(const std::vector<AnsiString>& lines, int identificacao, int sequencia);

}  // namespace kestrom::test
