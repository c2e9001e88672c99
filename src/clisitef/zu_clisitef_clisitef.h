// The CliSiTef manager TZuCliSiTefCliSiTef: the member of the component's manager family that
// talks to the CliSiTef library instead of to a file-exchange standard manager. It loads
// "CliSiTef32I.dll" and resolves its entry points, configures the library, unloads it, runs the
// PIN-pad and card-reading calls and turns CliSiTef return codes into texts. Its request
// operations run CliSiTef's dialogue (zu_clisitef_clisitef_requisicoes.cpp) with the command
// loop (zu_clisitef_clisitef_comandos.cpp) and end transactions with the library
// (zu_clisitef_clisitef_finalizacao.cpp).
//
// Threads: none of its own and no lock. The component's one calling thread runs every
// operation; every library call and every host callback of a dialogue blocks that thread.
// AguardandoResposta is a plain flag, not a lock: it refuses a second request started from
// inside a callback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clisitef/clisitef_library.h"
#include "clisitef/zu_clisitef_class.h"
#include "clisitef/zu_clisitef_types.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/types.h"

namespace kestrom {

class TZuCliSiTef;
class TZuCliSiTefRespCliSiTef;

class TZuCliSiTefCliSiTef : public TZuCliSiTefClass {
 public:
  // Function codes used by the request operations unless changed.
  static constexpr int32_t kOperacaoATVPadrao = 111;
  static constexpr int32_t kOperacaoADMPadrao = 110;
  static constexpr int32_t kOperacaoCHQPadrao = 1;
  static constexpr int32_t kOperacaoCNCPadrao = 200;
  static constexpr int32_t kOperacaoReImpressaoPadrao = 112;

  // `AOwner` owns the manager and must outlive it. Kind gpCliSiTef, name "CliSiTef", a
  // TZuCliSiTefRespCliSiTef as response record, the library not loaded.
  explicit TZuCliSiTefCliSiTef(TZuCliSiTef& AOwner);
  ~TZuCliSiTefCliSiTef() override;

  // Nothing when initialised already. Loads the library from PathDLL (general Exception
  // "Erro ao carregar a função:<name> de: CliSiTef32I.dll" for the first entry point missing;
  // those resolved before stay resolved), configures it with ConfiguraIntSiTefInterativoEx and
  // maps its result: 1-3, 6-8 and 10-13 throw EZuCliSiTefErro with their text (shown first in
  // a message box outside service mode), the manager stays uninitialised and the library
  // loaded; any other result is success: the fiscal-printer state is queried (failures
  // ignored), the manager is marked initialised and the start-up recovery of pending
  // transactions runs.
  void Inicializar() override;
  // Unloads the library (every entry point emptied), then the base's de-initialisation.
  void DesInicializar() override;
  // Always throws the general Exception "CliSiTef não pode ser ativado localmente".
  void AtivarGP() override;
  // The number of receipt copies is fixed: any value stores 2.
  void SetNumVias(int32_t Value) override;

  // Writes `Mensagem` on the PIN pad and returns the library's result. General Exception
  // "Erro ao iniciar \"TEF\"" when the library is not loaded.
  int32_t DefineMensagemPermanentePinPad(const AnsiString& Mensagem);
  // The library's answer about the PIN pad: ppConectado (1), ppNenhum (0), ppErro (-1),
  // ppDesconhecido for any other answer. General Exception "Erro ao iniciar \"TEF\"" when the
  // library or its PIN-pad entry point is not loaded.
  TZuCliSiTefPresencaPinPad PresencaPinPad();
  // The operator's text of PresencaPinPad(): "PINPAD conectado com sucesso...", "Nenhum PINPAD
  // conectado...", "Erro na DLL ou arquivo .INI do PINPAD", empty for an unknown answer. Fails
  // as PresencaPinPad.
  std::string VerificarPresencaPinPad();
  // Secure card read: asks for the card on both displays, reads it with LeCartaoDiretoEx, sets
  // the component's IDAmigo to the identifier (+ "\r ( " + complement + " )" when there is
  // one), clears the displays, restores the PIN-pad message and returns the library's status.
  // General Exception "Erro ao iniciar \"TEF\"" when the library is not loaded.
  int32_t LerCartaoSeguro() override;
  // Track-3 read of a loyalty identifier: shows "ID Amigo" on the PIN pad, calls LeTrilha3,
  // runs the command loop with identifier collection when the status is 10000, restores the
  // PIN-pad message and returns the LeTrilha3 status. AResposta is left unchanged.
  int32_t LerTrilha3(AnsiString& AResposta) override;
  // Shows the text of a non-zero CliSiTef return code through the component's DoExibeMsg
  // with opmExcept. Raises nothing.
  void MensagemErroRetorno(int32_t Codigo);

  // ---- Request operations. Each starts a CliSiTef request (IniciarFuncaoSiTef) and, while
  // CliSiTef answers 10000, runs the command loop. Status 0 runs the post-processing (ATV, ADM
  // and CNC: ProcessarResposta; CRT and CHQ: ProcessarRespostaPagamento) and the operation
  // succeeds; any other status is shown with MensagemErroRetorno (opmExcept) and the operation
  // returns false; nothing is raised for it. A failure of the loop or of the post-processing
  // propagates. Preset answers are added to Respostas and kept until the transaction is
  // finalised.

  // Function OperacaoATV, value 0, no restrictions.
  void ATV() override;
  // Function OperacaoADM, value 0, Restricoes.
  bool ADM() override;
  // Checks the value (VerificarValorPagamento) before anything reaches the library. Function
  // OperacaoCRT with Restricoes, or "[10];" when they are empty; with OperacaoCRT 201 the value
  // is preset for fields 146 and 147. The card data, when given, answer the loop's questions
  // for them. DocumentoVinculado and Moeda have no effect.
  bool CRT(Currency Valor, const std::string& IndiceFPG_ECF, const std::string& NumeroCartao,
           const std::string& DataVencimento, const std::string& CVV, const std::string& QtdParcela,
           const std::string& DocumentoVinculado, int32_t Moeda) override;
  // Checks the value, then presets the cheque: 501 ("1" for TipoPessoa 'J', else "0"), 502
  // (the digits of DocumentoPessoa, when given), 506 (DataCheque as DDMMYYYY, when given) and
  // 517 ("1:" + CMC7, or without CMC7 "0:" + Compensacao 3, Banco 3, Agencia 4, AgenciaDC 1,
  // Conta 10, ContaDC 1, Cheque 6 and ChequeDC 1 digits, each left-padded with "0" or cut).
  // Function OperacaoCHQ with Restricoes, or "[15;25]" when they are empty. DocumentoVinculado
  // has no effect.
  bool CHQ(Currency Valor, const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado,
           const std::string& CMC7, char TipoPessoa, const std::string& DocumentoPessoa,
           TDateTime DataCheque, const std::string& Banco, const std::string& Agencia,
           const std::string& AgenciaDC, const std::string& Conta, const std::string& ContaDC,
           const std::string& Cheque, const std::string& ChequeDC,
           const std::string& Compensacao) override;
  // Cancellation of an earlier transaction: presets 146 and 147 (Valor), 515 (the date as
  // DDMMYYYY) and 516 (NSU); function OperacaoCNC, value 0, no restrictions. Rede has no effect.
  bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
           Currency Valor) override;
  // Confirm (CNF) or undo (NCN) the transaction of DocumentoVinculado with the library
  // (FinalizarTransacao); no dialogue. Rede, NSU, Finalizacao and Valor have no effect.
  using TZuCliSiTefClass::CNF;
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado) override;
  using TZuCliSiTefClass::NCN;
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           Currency Valor, const std::string& DocumentoVinculado) override;
  // Carries out nothing and returns false. A CliSiTef transaction that was confirmed is
  // reversed only by a cancellation dialogue with the operator (the argument form above); the
  // undo of backed-up responses, which calls this form for a confirmed one, then reports
  // "CNC nao efetuado" and keeps its backup for a person to settle.
  bool CNC() override;

  // Ends the transaction of document `DocumentoVinculado` with the library. Empties Respostas
  // and clears the request-started flag; nothing more during a reprint or for a document
  // already finalised. When the response carries a receipt and the component's
  // TransacaoConfirmada is false: for a confirmation asks the host to print (OnComandaImpressao
  // with -1; an answer of 0 turns the confirmation into an undo, any other keeps it; an undo is
  // not printed), calls FinalizaTransacaoSiTefInterativo(1 or 0, document, date, time) and,
  // for a return, tells "Transação efetuada com sucesso.\r\nFavor reter o Cupom". An undo
  // ends with "Transação \"TEF\" não efetuada." (opmOK) and the document number in the log.
  // Throws Exception "Erro ao iniciar \"TEF\"" when the library must be called and is not
  // loaded.
  void FinalizarTransacao(bool Confirma, const AnsiString& DocumentoVinculado);
  // The library's count of approved transactions not yet finalised for that fiscal date and
  // receipt number. Throws Exception "Erro ao iniciar \"TEF\"" when the library is not loaded.
  int32_t ObtemQuantidadeTransacoesPendentes(TDateTime Data, const AnsiString& CupomFiscal);

  // Starts a request: throws the general Exception "Requisição anterior não concluida" while a
  // loop runs, and "Erro ao iniciar \"TEF\"" when the library is not loaded. Clears the
  // response record, numbers the request with the seconds since midnight (the document number
  // sent to CliSiTef), writes 899-100 to 899-103 (Header, the number twice, the value in cents)
  // and calls IniciaFuncaoSiTefInterativo with the value as "12,50", today's date and time,
  // Operador and `Restricoes`. Returns its status.
  int32_t IniciarFuncaoSiTef(int32_t Funcao, const AnsiString& Header, Currency Valor,
                             const AnsiString& Restricoes);
  // The command loop, run while CliSiTef answers 10000; returns the last status. The preset
  // card data answer the questions for card number (512), expiry date (513), security code
  // (514) and instalments (505). With ColetarIDAmigo, the identifier CliSiTef hands over with
  // status 0 is appended to the component's IDAmigo. AguardandoResposta is set while it runs
  // and cleared however it ends. An answer longer than 20000 bytes throws EZuCliSiTefErro
  // before anything is sent.
  int32_t ContinuarFuncaoSiTef(bool ColetarIDAmigo, const std::string& NumeroCartao,
                               const std::string& DataVencimento, const std::string& CVV,
                               const std::string& QtdParcela);
  // `Texto` with every "@" and then every "/n" replaced by CR LF.
  static std::string FormatarMensagemSiTef(std::string_view Texto);

  // After ATV, ADM and CNC: sets the response state to respProcessando; a response with receipt
  // lines is added to the pending list, printed and confirmed (ImprimirRelatorio), reported
  // through OnDepoisConfirmarTransacoes, and the pending list is emptied however that ends.
  void ProcessarResposta();
  // After CRT and CHQ: records IndiceFPG_ECF in the response, backs it up (CopiarResposta) and
  // adds a copy to the pending list; with AutoEfetuarPagamento registers the payment on the
  // fiscal printer (retrying while the operator answers yes, undoing every pending transaction
  // when it is not registered); with nothing left to pay and AutoFinalizarCupom, closes the
  // coupon and prints the pending receipts. Returns true.
  bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF, Currency Valor);
  // Throws EZuCliSiTefErro "Nenhuma Requisição Iniciada" unless a request was started since
  // the last finalisation.
  void VerificarIniciouRequisicao() override;

  // ---- Configuration. Texts typed AnsiString are code page 1252 and go to the library as
  // they are; the others are UTF-8.

  const AnsiString& EnderecoIP() const { return fEnderecoIP; }
  void SetEnderecoIP(const AnsiString& Value) { fEnderecoIP = Value; }
  const AnsiString& CodigoLoja() const { return fCodigoLoja; }
  void SetCodigoLoja(const AnsiString& Value) { fCodigoLoja = Value; }
  const AnsiString& NumeroTerminal() const { return fNumeroTerminal; }
  void SetNumeroTerminal(const AnsiString& Value) { fNumeroTerminal = Value; }
  const AnsiString& Operador() const { return fOperador; }
  void SetOperador(const AnsiString& Value) { fOperador = Value; }
  // Extra configuration entries, one per line.
  const std::vector<std::string>& ParametrosAdicionais() const { return fParametrosAdicionais; }
  void SetParametrosAdicionais(const std::vector<std::string>& Value) {
    fParametrosAdicionais = Value;
  }
  const AnsiString& Restricoes() const { return fRestricoes; }
  void SetRestricoes(const AnsiString& Value) { fRestricoes = Value; }
  int32_t OperacaoATV() const { return fOperacaoATV; }
  void SetOperacaoATV(int32_t Value) { fOperacaoATV = Value; }
  int32_t OperacaoADM() const { return fOperacaoADM; }
  void SetOperacaoADM(int32_t Value) { fOperacaoADM = Value; }
  int32_t OperacaoCRT() const { return fOperacaoCRT; }
  void SetOperacaoCRT(int32_t Value) { fOperacaoCRT = Value; }
  int32_t OperacaoCHQ() const { return fOperacaoCHQ; }
  void SetOperacaoCHQ(int32_t Value) { fOperacaoCHQ = Value; }
  int32_t OperacaoCNC() const { return fOperacaoCNC; }
  void SetOperacaoCNC(int32_t Value) { fOperacaoCNC = Value; }
  int32_t OperacaoReImpressao() const { return fOperacaoReImpressao; }
  void SetOperacaoReImpressao(int32_t Value) { fOperacaoReImpressao = Value; }
  // Preset answers, one line per answer: field code, "=", value.
  std::vector<std::string>& Respostas() { return fRespostas; }
  const std::vector<std::string>& Respostas() const { return fRespostas; }
  // Folder of "CliSiTef32I.dll"; empty uses the platform's library search order.
  const std::string& PathDLL() const { return fPathDLL; }
  void SetPathDLL(const std::string& Value) { fPathDLL = Value; }
  // True when running unattended: no message boxes.
  bool ModoServico() const { return fModoServico; }
  void SetModoServico(bool Value) { fModoServico = Value; }
  const std::string& CodigoHASH() const { return fCodigoHASH; }
  void SetCodigoHASH(const std::string& Value) { fCodigoHASH = Value; }
  // The transaction being cancelled, whose data the command loop answers by itself.
  const std::string& CancelandoTransacaoNSU() const { return fCancelandoTransacaoNSU; }
  void SetCancelandoTransacaoNSU(const std::string& Value) { fCancelandoTransacaoNSU = Value; }
  TDateTime CancelandoTransacaoDATA() const { return fCancelandoTransacaoDATA; }
  void SetCancelandoTransacaoDATA(TDateTime Value) { fCancelandoTransacaoDATA = Value; }
  Currency CancelandoTransacaoVALOR() const { return fCancelandoTransacaoVALOR; }
  void SetCancelandoTransacaoVALOR(Currency Value) { fCancelandoTransacaoVALOR = Value; }
  bool CancelandoTransacaoTEF() const { return fCancelandoTransacaoTEF; }
  void SetCancelandoTransacaoTEF(bool Value) { fCancelandoTransacaoTEF = Value; }

 protected:
  // The library's entry points; an empty slot is nullptr.
  const CliSiTefEntryPoints& EntryPoints() const { return fBiblioteca.EntryPoints(); }
  TZuCliSiTef& Owner() const { return fOwner; }

  // Confirms the recovered backup in Resp() with FinalizaTransacaoSiTefInterativo(1, its
  // document, the fiscal date and time its request gave the library (899-104, 899-105; now for a
  // backup without them)); true. Throws Exception "Erro ao iniciar \"TEF\"" when the library is
  // not loaded.
  bool ConfirmarBackupRecuperado() override;

  // The CliSiTef response record (the base's Resp()).
  TZuCliSiTefRespCliSiTef& RespCliSiTef() const;
  // The preset answer for field `Campo` from Respostas (8-bit); empty when there is none.
  AnsiString RespostaPreDefinida(int32_t Campo) const;
  // Sets the preset answer for `Campo`, replacing an earlier one.
  void DefinirRespostaPreDefinida(int32_t Campo, const std::string& Valor);

  // Per-request flags of the request operations and the command loop.
  bool fIniciouRequisicao = false;
  bool fReimpressao = false;
  bool fCancelamento = false;
  bool fDevolucao = false;
  // Document numbers already finalised.
  AnsiString fDocumentosProcessados;

 private:
  // Logs "*** FinalizaTransacaoSiTefInterativo -> Confirmação: SIM ..." (or "Cancelamento")
  // with the document, date and time, then calls the library with them. Throws Exception
  // "Erro ao iniciar \"TEF\"" when the library is not loaded.
  void ChamarFinalizaTransacao(bool Confirma, const AnsiString& DocumentoVinculado,
                               const AnsiString& Data, const AnsiString& Hora);
  // Resolves every missing entry point from the library under PathDLL; the loader's reason
  // for a failure goes to the log.
  void CarregarFuncoesDLL();
  // The additional-parameters text given to ConfiguraIntSiTefInterativoEx.
  AnsiString ParametrosConfiguracao() const;

  // Working state of one run of the command loop.
  struct TDialogo;
  // Registers the payment on the fiscal printer (ECFPagamento), asking the operator whether to
  // retry after a printer failure; on success lowers SaldoAPagar and numbers `Copia`'s payment
  // order. When it is not registered (the operator gave up, or another failure, which then
  // propagates) every pending transaction is undone.
  void RegistrarPagamentoECF(const std::string& IndiceFPG_ECF, Currency Valor,
                             TZuCliSiTefResp& Copia);
  // Starts the request and runs the loop while the status is 10000; returns the final status.
  int32_t ExecutarRequisicao(int32_t Funcao, const AnsiString& Header, Currency Valor,
                             const AnsiString& Restricoes, const std::string& NumeroCartao,
                             const std::string& DataVencimento, const std::string& CVV,
                             const std::string& QtdParcela);
  // One call of ContinuaFuncaoSiTefInterativo and the handling of what it returned.
  void PassoDialogo(TDialogo& Dialogo);
  void ExecutarComando(TDialogo& Dialogo);
  void ArmazenarValor(TDialogo& Dialogo);
  void ExibirMenu(TDialogo& Dialogo);
  // True when the menu was answered without asking anybody.
  bool ResponderMenuAutomaticamente(TDialogo& Dialogo) const;
  void AguardarTecla(TDialogo& Dialogo);
  void ColetarCampo(TDialogo& Dialogo);
  void ColetarCheque(TDialogo& Dialogo);
  void ColetarValor(TDialogo& Dialogo);
  // Asks the host for the field through OnObtemCampo.
  void ObterCampo(TDialogo& Dialogo, TZuCliSiTefCliSiTefOperacaoCampo Operacao);
  // Shows 8-bit `Texto` through the component; returns the modal result.
  int ExibirMensagem(TZuCliSiTefOperacaoMensagem Operacao, const AnsiString& Texto);
  void RemoverMensagens();
  // The loop's cleanup: logs the response content, decodes it and clears AguardandoResposta.
  void EncerrarDialogo();

  TZuCliSiTef& fOwner;
  CliSiTefLibrary fBiblioteca;
  AnsiString fEnderecoIP;
  AnsiString fCodigoLoja;
  AnsiString fNumeroTerminal;
  AnsiString fOperador;
  std::vector<std::string> fParametrosAdicionais;
  AnsiString fRestricoes;
  int32_t fOperacaoATV = kOperacaoATVPadrao;
  int32_t fOperacaoADM = kOperacaoADMPadrao;
  int32_t fOperacaoCRT = 0;
  int32_t fOperacaoCHQ = kOperacaoCHQPadrao;
  int32_t fOperacaoCNC = kOperacaoCNCPadrao;
  int32_t fOperacaoReImpressao = kOperacaoReImpressaoPadrao;
  std::vector<std::string> fRespostas;
  std::string fPathDLL;
  bool fModoServico = false;
  std::string fCodigoHASH;
  std::string fCancelandoTransacaoNSU;
  TDateTime fCancelandoTransacaoDATA;
  Currency fCancelandoTransacaoVALOR;
  bool fCancelandoTransacaoTEF = false;
};

}  // namespace kestrom
