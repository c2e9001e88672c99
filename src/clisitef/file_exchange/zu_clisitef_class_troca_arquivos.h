// The file-exchange manager TZuCliSiTefClassTrocaArquivos: the member of the component's manager
// family that talks to a separate standard manager program (Gerenciador Padrão) through a
// request file, a status file that acknowledges it and a response file (folder layout in
// zu_clisitef_troca_arquivos.h). It carries the protocol the older TEF managers share; a
// concrete manager adds its card reads. No manager of this kind is configured in the service:
// this library is built for its tests and is not linked by the service.
//
// Threads: none of its own and no lock. The component's one calling thread runs every
// operation. Every wait runs on that thread: each pass sleeps the component's EsperaSleep and
// calls OnAguardaResp(file, seconds, Interromper); the end of the wait is signalled with seconds
// -1, also on failure. AguardandoResposta holds only during a wait.
#pragma once

#include <cstdint>
#include <string>

#include "clisitef/zu_clisitef_class.h"
#include "clisitef/zu_clisitef_componente.h"
#include "platform/currency.h"
#include "platform/datetime.h"

namespace kestrom {

class TZuCliSiTefClassTrocaArquivos : public TZuCliSiTefClass {
 public:
  // As TZuCliSiTefClass; besides, AutoAtivarGP true and EsperaSTS 7. The operations below that
  // reach the component (all but the file settings and VerificaInicializado) need it to be a
  // TZuCliSiTef (EZuCliSiTefErro otherwise).
  explicit TZuCliSiTefClassTrocaArquivos(TZuCliSiTefComponente* AOwner);

  // ---- The protocol's steps ----

  // Starts request AHeader. During a wait throws Exception "Requisição anterior não concluida";
  // needs the manager initialised; for "CRT" or "CHQ" with MultiplosCartoes first confirms
  // earlier card payments; unless AHeader is "ATV" checks the standard manager (VerificaAtivo).
  // Then clears both records, deletes the four exchange files, numbers the request (AID when
  // above 0, else the next sequence number) and writes it to the temporary file.
  virtual void IniciarRequisicao(const std::string& AHeader, int32_t AID);
  // Writes the host's identification: 701-000 application name and version, 716-000 company
  // name and, when either was written, 706-000 capabilities ("3" when the host subtotals the
  // coupon and the component does not register payments, else "1").
  virtual void AdicionarIdentificacao();
  // Adds 999-999 = "0", writes the request flushed and renames it to the request file
  // (EZuCliSiTefArquivo "Erro ao Renomear:..." on failure), then waits at most EsperaSTS seconds
  // for the status file. None (or the host interrupted): EZuCliSiTefGPNaoResponde
  // "O gerenciador padrão <Name> não está ativo !". One that does not match the request:
  // EZuCliSiTefSTSInvalido "Falha na comunicação com o Gereciador Padrão: <Name>", both records
  // cleared. A request that fails either way is taken back, so it is never carried out later.
  virtual void FinalizarRequisicao();
  // True when the response is not a file-exchange response; otherwise true only when its
  // Header and ID match the request's and its trailer is present.
  virtual bool VerificarRespostaValida();
  // Waits, without a time limit, for a valid response file; an invalid one is logged with its
  // content, deleted, and the wait goes on. A wait the host interrupts before a response
  // arrives throws EZuCliSiTefArquivo (the response file is not found). Always ends by marking
  // the response with the manager's kind, the response state respNenhum and deleting the
  // request file.
  virtual void LerRespostaRequisicao();
  // Response state respConcluida; deletes the response file when ApagarArquivo; clears both
  // records.
  virtual void FinalizarResposta(bool ApagarArquivo);
  // Response state respProcessando. A response with receipt lines is added to the pending list
  // as a file-exchange copy, printed (ImprimirRelatorio) and reported (OnDepoisConfirmarTransacoes)
  // and the list is emptied, also when that fails; otherwise a special operator text is shown
  // with opmOK.
  virtual void ProcessarResposta();
  // Reads the response of a payment request. Approved: backs it up, adds a file-exchange copy
  // (ArqRespPendente = the response file) to the pending list and, with AutoEfetuarPagamento,
  // registers the payment on the fiscal printer, retrying while the operator answers yes; when
  // that is given up or fails, the coupon is cancelled and every pending payment undone. A
  // payment that stands keeps its response file and, with AutoFinalizarCupom and nothing left
  // to pay, the pending list is printed and settled. Refused: processed and completed; when
  // nothing else paid the sale and the operator does not want another form of payment, the
  // coupon is cancelled and the pending payments undone. True only for an approved payment that
  // stands.
  virtual bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, Currency Valor);
  // Throws EZuCliSiTefErro "Nenhuma Requisição Iniciada" when the request header is empty.
  void VerificarIniciouRequisicao() override;
  // Nothing when initialised already. Deletes the temporary, request and status files
  // (EZuCliSiTefArquivo when one stays), marks the manager initialised and logs it; settles a
  // response file left over (kept only when its 009-000 is "FF"); then undoes pending
  // transactions (CancelarTransacoesPendentesClass) and checks the manager (VerificaAtivo).
  void Inicializar() override;
  // Starts the standard manager program GPExeName without arguments (EZuCliSiTefErro "Nome do
  // executável do Gerenciador Padrão não definido" without one; Exception with the cause when
  // it cannot be started; the manager must be initialised), gives it 2 seconds to come up and
  // restores the application's focus.
  void AtivarGP() override;
  // Runs ATV. When that throws EZuCliSiTefGPNaoResponde: with AutoAtivarGP, tells the operator
  // (opmOK "O Gerenciador Padrão não está ativo e será ativado automaticamente!"), runs
  // AtivarGP and ATV again; without it, the exception is swallowed. Others propagate.
  virtual void VerificaAtivo();
  // Sends CNF for every pending CRT or CHQ response of the current kind not confirmed yet, then
  // marks it confirmed, rewrites its backup file and deletes its pending response file.
  virtual void ConfirmarTransacoesAnteriores();
  // Throws EZuCliSiTefGPNaoInicializado "Gerenciador Padrão: " + Name() +
  // " não foi inicializado" when the manager is not initialised.
  void VerificaInicializado() const;

  // ---- Request operations. ATV checks that the standard manager answers (no response is
  // read). ADM and the CNC forms read, process and complete the response (the response file is
  // deleted also when processing fails) and return whether the transaction was approved. CRT
  // and CHQ check the value and end in ProcessarRespostaPagamento. CNF and NCN read no
  // response; NCN then tells the operator "Última Transação TEF foi cancelada" with the
  // network, NSU and value it has (not for gpTefAuttar).

  void ATV() override;
  bool ADM() override;
  bool CRT(Currency Valor, const std::string& IndiceFPG_ECF, const std::string& NumeroCartao,
           const std::string& DataVencimento, const std::string& CVV, const std::string& QtdParcela,
           const std::string& DocumentoVinculado, int32_t Moeda) override;
  bool CHQ(Currency Valor, const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado,
           const std::string& CMC7, char TipoPessoa, const std::string& DocumentoPessoa,
           TDateTime DataCheque, const std::string& Banco, const std::string& Agencia,
           const std::string& AgenciaDC, const std::string& Conta, const std::string& ContaDC,
           const std::string& Cheque, const std::string& ChequeDC,
           const std::string& Compensacao) override;
  using TZuCliSiTefClass::NCN;
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           Currency Valor, const std::string& DocumentoVinculado) override;
  using TZuCliSiTefClass::CNF;
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado) override;
  // Reverses the current response: its document, value, cheque data, network, NSU and date.
  bool CNC() override;
  bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
           Currency Valor) override;

  // ---- Settings ----

  // Exchange file paths; the setters remove surrounding blanks.
  const std::string& ArqReq() const { return fArqReq; }
  void SetArqReq(const std::string& Value);
  const std::string& ArqTmp() const { return fArqTmp; }
  void SetArqTmp(const std::string& Value);
  const std::string& ArqResp() const { return fArqResp; }
  void SetArqResp(const std::string& Value);
  const std::string& ArqSTS() const { return fArqSTS; }
  void SetArqSTS(const std::string& Value);
  const std::string& GPExeName() const { return fGPExeName; }
  void SetGPExeName(const std::string& Value);
  bool AutoAtivarGP() const { return fAutoAtivarGP; }
  void SetAutoAtivarGP(bool Value) { fAutoAtivarGP = Value; }
  // Seconds the status file is awaited.
  int32_t EsperaSTS() const { return fEsperaSTS; }
  void SetEsperaSTS(int32_t Value) { fEsperaSTS = Value; }
  // True runs Inicializar, false runs DesInicializar.
  void SetInicializado(bool Value);

 protected:
  // The response file: a response the standard manager left is undone with the backups.
  std::string RespostaDeixada() const override { return fArqResp; }

  std::string fArqReq;
  std::string fArqTmp;
  std::string fArqResp;
  std::string fArqSTS;
  bool fAutoAtivarGP = true;
  int32_t fEsperaSTS = 7;
  std::string fGPExeName;
};

}  // namespace kestrom
