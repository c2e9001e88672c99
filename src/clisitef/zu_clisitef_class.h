// The manager base class: what every standard-manager (Gerenciador Padrão) object of the
// payment component shares.
//
// A manager is owned by the payment component TZuCliSiTef and reaches it through the
// TZuCliSiTefComponente interface. The base class holds the initialisation flag, the request
// and response records and the log path, declares the operations the component forwards to,
// and carries the steps every manager shares: the payment value check, response backups,
// undoing and recovering backed-up responses, and the receipt of an operation that is not a
// payment. The CliSiTef binding derives from it; the managers that exchange files with a
// separate standard manager program derive from TZuCliSiTefClassTrocaArquivos (file_exchange/).
//
// Threads: none of its own. The component's one calling thread (the host serialises every
// call into the component) runs every operation; there is no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clisitef/zu_clisitef_componente.h"
#include "clisitef/zu_clisitef_req.h"
#include "clisitef/zu_clisitef_resp.h"
#include "clisitef/zu_clisitef_types.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/types.h"

namespace kestrom {

// The payment value check's failure message for a value of 0 or less.
inline constexpr char kValorInvalido[] = "Valor inválido";

class TZuCliSiTefClass {
 public:
  // `AOwner` is the owning component; it must outlive the manager. A null owner throws
  // EZuCliSiTefErro "TZuCliSiTefClass deve ser criado por TZuCliSiTef". Sets the defaults
  // (NumVias 2, backups saved, kind gpNenhum, IDSeq the seconds since midnight), creates the
  // records and sets the component's request and response states to reqNenhum and respNenhum.
  explicit TZuCliSiTefClass(TZuCliSiTefComponente* AOwner);
  virtual ~TZuCliSiTefClass();
  TZuCliSiTefClass(const TZuCliSiTefClass&) = delete;
  TZuCliSiTefClass& operator=(const TZuCliSiTefClass&) = delete;

  // ---- Virtual operations: what the component forwards to, and what the shared steps below
  // need from the concrete manager ----

  // Stores the number of receipt copies.
  virtual void SetNumVias(int32_t Value);
  // Writes the component's current response to a new backup file; returns its path.
  virtual std::string CopiarResposta();
  // Throws EZuCliSiTefErro "Nenhuma Requisição Iniciada" when no request was started.
  virtual void VerificarIniciouRequisicao() = 0;
  // Prints the receipt of the component's current response (an operation that is not a
  // payment) as a management report, backed up first, then confirms it (CNF) after a good print
  // or undoes it (NCN) when the operator gave up; a failed print then throws EZuCliSiTefECF
  // "Impressão de Relatório Falhou". Nothing without receipt lines.
  virtual void ImprimirRelatorio();
  // Start-up recovery: confirms every backup file of this manager, reports them through
  // OnDepoisConfirmarTransacoes, deletes them and asks the operator to reprint the last coupon.
  // A backup whose library was never told to confirm it (899-001 not "S") is confirmed first
  // (ConfirmarBackupRecuperado), so that it is reported approved only once the library was
  // told; then CNF runs with the component's TransacaoConfirmada set. A
  // backup that cannot be read, or whose confirmation keeps failing, is kept.
  virtual void RecuperarRespostasBackup();
  // The payment value check: refuses a value of 0 or less (kValorInvalido), one above the
  // remaining balance plus TrocoMaximo, and a card beyond NumeroMaximoCartoes; sets SaldoAPagar.
  virtual void VerificarValorPagamento(Currency Valor);
  // Connects the manager and marks it initialised; nothing when it is initialised already.
  virtual void Inicializar() = 0;
  // Clears the initialised flag and logs Name() + " DesInicializado".
  virtual void DesInicializar();
  // Card reads.
  virtual int32_t LerTrilha3(AnsiString& AResposta) = 0;
  virtual int32_t LerCartaoSeguro() = 0;
  // Starts the manager's standard manager program.
  virtual void AtivarGP() = 0;
  // Undoes every backup file of this manager (and a response file the standard manager left):
  // NCN for one not confirmed or a cheque, CNC for a confirmed one ("CNC nao efetuado" when it
  // is not carried out). Each is tried 3 times; one that still fails, or that cannot be read,
  // is kept for the next run and logged.
  virtual void CancelarTransacoesPendentesClass();
  // Request operations. ADM, CRT, CHQ and the CNC forms return whether the transaction was
  // carried out; CRT and CHQ check the value (VerificarValorPagamento) first.
  virtual void ATV() = 0;
  virtual bool ADM() = 0;
  virtual bool CRT(Currency Valor, const std::string& IndiceFPG_ECF,
                   const std::string& NumeroCartao, const std::string& DataVencimento,
                   const std::string& CVV, const std::string& QtdParcela,
                   const std::string& DocumentoVinculado, int32_t Moeda) = 0;
  virtual bool CHQ(Currency Valor, const std::string& IndiceFPG_ECF,
                   const std::string& DocumentoVinculado, const std::string& CMC7, char TipoPessoa,
                   const std::string& DocumentoPessoa, TDateTime DataCheque,
                   const std::string& Banco, const std::string& Agencia,
                   const std::string& AgenciaDC, const std::string& Conta,
                   const std::string& ContaDC, const std::string& Cheque,
                   const std::string& ChequeDC, const std::string& Compensacao) = 0;
  // NCN with Rede, NSU, Finalizacao, ValorTotal and DocumentoVinculado of the response.
  virtual void NCN();
  // Undoes a transaction that was not confirmed.
  virtual void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
                   Currency Valor, const std::string& DocumentoVinculado) = 0;
  // CNF with Rede, NSU, Finalizacao and DocumentoVinculado of the response.
  virtual void CNF();
  // Confirms a transaction.
  virtual void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
                   const std::string& DocumentoVinculado) = 0;
  // Reverses the transaction of the current response, which was confirmed already.
  virtual bool CNC() = 0;
  // Reverses an earlier transaction.
  virtual bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
                   Currency Valor) = 0;

  // ---- Non-virtual operations ----

  // Appends "-- dd/mm hh:nn:ss:zzz - " + AString (8-bit text) to ArqLOG; nothing while
  // ArqLOG is empty; failures are swallowed.
  void GravaLog(const AnsiString& AString) const;

  // ---- Properties ----

  // The manager's name: the prefix of its log lines and part of its backup file names.
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }
  TZuCliSiTefComponente& Componente() const { return *fComponente; }

  const std::string& ArqLOG() const { return fArqLOG; }
  void SetArqLOG(const std::string& Value) { fArqLOG = Value; }
  bool Habilitado() const { return fHabilitado; }
  void SetHabilitado(bool Value) { fHabilitado = Value; }
  bool Inicializado() const { return fpInicializado; }
  TZuCliSiTefReq& Req() const { return *fpReq; }
  TZuCliSiTefResp& Resp() const { return *fpResp; }
  TZuCliSiTefTipo Tipo() const { return fpTipo; }
  int32_t NumVias() const { return fpNumVias; }
  bool AguardandoResposta() const { return fpAguardandoResposta; }
  bool SalvarArquivoBackup() const { return fpSalvarArquivoBackup; }

 protected:
  // Tells the library to confirm the transaction of the backup just read into Resp(), during
  // the start-up recovery. True when it did; false (the base) when the manager's CNF confirms
  // by itself. Throws when the library cannot be told.
  virtual bool ConfirmarBackupRecuperado();
  // The path of a response file the standard manager left behind, undone with the backup files
  // by CancelarTransacoesPendentesClass; empty (the base) when the manager has none.
  virtual std::string RespostaDeixada() const;
  // Settles the receipt of an operation that is not a payment: adds `Copia` (a copy of the
  // current response) to the pending list, prints and confirms it (ImprimirRelatorio), reports
  // the list through OnDepoisConfirmarTransacoes and empties it, also when a step fails.
  void ImprimirEConfirmarResposta(std::unique_ptr<TZuCliSiTefResp> Copia);

  std::string fArqLOG;
  bool fHabilitado = false;
  bool fpInicializado = false;
  std::unique_ptr<TZuCliSiTefReq> fpReq;
  // A subclass may replace it with its own kind of response.
  std::unique_ptr<TZuCliSiTefResp> fpResp;
  TZuCliSiTefTipo fpTipo = TZuCliSiTefTipo::gpNenhum;
  int32_t fpIDSeq = 0;
  int32_t fpNumVias = 2;
  bool fpAguardandoResposta = false;
  bool fpSalvarArquivoBackup = true;

 private:
  TZuCliSiTefComponente* fComponente;
  std::string fName;
};

}  // namespace kestrom
