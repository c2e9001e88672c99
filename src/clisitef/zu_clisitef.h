// The payment component TZuCliSiTef: the coordinator through which the host drives TEF
// operations. It owns the configuration, the identification block of the host application,
// the manager objects (here only the CliSiTef binding), the list of approved responses not yet
// confirmed or undone, and the callbacks through which it asks the host to show messages,
// collect answers and drive the fiscal printer (ECF). Every payment operation is forwarded to
// the current manager.
//
// Threads: not thread-safe and not re-entrant. The host serialises every call; every callback
// runs on the calling thread, inside the call that raised it. No lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_callbacks.h"
#include "clisitef/zu_clisitef_class.h"
#include "clisitef/zu_clisitef_componente.h"
#include "clisitef/zu_clisitef_respostas_pendentes.h"
#include "clisitef/zu_clisitef_types.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/types.h"

namespace kestrom {

class TZuCliSiTefCliSiTef;

// The host application's identification, written into request files by the file-exchange
// managers. Each setter stores the value without its surrounding blanks.
class TZuCliSiTefIdentificacao {
 public:
  const std::string& NomeAplicacao() const { return fNomeAplicacao; }
  void SetNomeAplicacao(const std::string& Value);
  const std::string& VersaoAplicacao() const { return fVersaoAplicacao; }
  void SetVersaoAplicacao(const std::string& Value);
  const std::string& SoftwareHouse() const { return fSoftwareHouse; }
  void SetSoftwareHouse(const std::string& Value);
  const std::string& RazaoSocial() const { return fRazaoSocial; }
  void SetRazaoSocial(const std::string& Value);

 private:
  std::string fNomeAplicacao;
  std::string fVersaoAplicacao;
  std::string fSoftwareHouse;
  std::string fRazaoSocial;
};

class TZuCliSiTef : public TZuCliSiTefComponente {
 public:
  // The value callers pass to InfoECFAsDouble to detect an unusable answer.
  static constexpr int32_t kInfoECFValorInvalido = -98787158;

  // Builds the component with its defaults and the CliSiTef manager, then selects gpTefDial
  // (no manager is current until gpCliSiTef is selected).
  TZuCliSiTef();
  ~TZuCliSiTef() override;
  TZuCliSiTef(const TZuCliSiTef&) = delete;
  TZuCliSiTef& operator=(const TZuCliSiTef&) = delete;

  // ---- Life cycle. gpNenhum means every enabled manager (for Inicializado: the current one).

  // Checks the required callbacks (general Exception "Evento \"...\" não programado" for the
  // first one missing, in the order OnExibeMsg, OnComandaECF, OnComandaImpressao,
  // OnComandaECFAbreVinculado, OnComandaECFImprimeVia, OnInfoECF), creates the backup folder
  // (general Exception "Diretório de Backup não existente:\r\n" + path), then initialises and
  // enables the manager. When the manager fails it is de-initialised and the general Exception
  // "Erro ao conectar com servidor TEF" is thrown (the cause goes to the component log). With
  // gpNenhum every enabled manager is tried and the failures' messages, each followed by
  // "\r\n", are thrown together.
  void Inicializar(TZuCliSiTefTipo GP);
  void DesInicializar(TZuCliSiTefTipo GP);
  // Selects GP (unless gpNenhum); false when no manager is current.
  bool Inicializado(TZuCliSiTefTipo GP);
  void AtivarGP(TZuCliSiTefTipo GP);

  // ---- Payment operations, forwarded to the current manager (those taking a GP select it
  // first unless it is gpNenhum). Amounts reach the manager as given; the CliSiTef manager
  // writes them as text only for the library. With no manager current they throw
  // EZuCliSiTefGPNaoInicializado.
  void ATV(TZuCliSiTefTipo GP);
  bool ADM(TZuCliSiTefTipo GP);
  bool CRT(Currency Valor, const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado,
           int32_t Moeda, const std::string& NumeroCartaoDigitado,
           const std::string& DataVencimentoDigitado, const std::string& CVVDigitado,
           const std::string& QtdParcela);
  bool CHQ(Currency Valor, const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado,
           const std::string& CMC7, char TipoPessoa, const std::string& DocumentoPessoa,
           TDateTime DataCheque, const std::string& Banco, const std::string& Agencia,
           const std::string& AgenciaDC, const std::string& Conta, const std::string& ContaDC,
           const std::string& Cheque, const std::string& ChequeDC, const std::string& Compensacao);
  bool CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
           Currency Valor);
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado);
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           Currency Valor, const std::string& DocumentoVinculado);
  // The manager's track-3 answer, converted from 8-bit text.
  std::string LerTrilha3();
  // Runs the manager's secure card read; the card identification lands in IDAmigo. Returns an
  // empty text.
  std::string LerCartaoSeguro();

  // ---- Pending transactions: approved responses not yet confirmed or undone ----

  // Finalises the CliSiTef transaction of `DocumentoVinculado` (TZuCliSiTefCliSiTef::
  // FinalizarTransacao), whatever manager is current. True when it ran to its end; false when
  // it threw (the exception is swallowed).
  bool ConfirmarTransacao(bool Confirma, const std::string& DocumentoVinculado);
  // Confirms every pending response in list order: selects its kind, sends CNF unless it was
  // sent (then CNFEnviado := true) and deletes its response and backup files. A response that
  // fails 3 times is logged and its backup file left for the next cancellation or start-up
  // recovery; when CNF was not sent it is also taken out of the list. Then calls
  // OnDepoisConfirmarTransacoes with the list and empties it, also when the callback throws
  // (the exception then reaches the caller).
  void ConfirmarTransacoesPendentes();
  // Undoes the backed-up responses of every enabled manager (CancelarTransacoesPendentesClass),
  // then calls OnDepoisCancelarTransacoes with the pending list and empties it, also when the
  // callback throws. Called by the host when a client connection closes and when a payment
  // fails.
  void CancelarTransacoesPendentes();
  // The payment groups of the pending list: one per payment-form index and payment order, in
  // order of first appearance, each with the sum of its responses' ValorTotal, sorted by
  // OrdemPagamento (equal orders keep their order).
  TZuCliSiTefArrayGrupoRespostasPendentes AgruparRespostasPendentes() const;

  // ---- Receipts and the fiscal printer ----

  // Prints the receipts of every pending response and settles them: confirmed when printing
  // succeeded, undone (after opeCancelaCupom, its failure ignored) when the operator gave up
  // retrying. The first pass prints linked vouchers per payment group; a retry, asked with
  // "Impressora não responde\r\nDeseja imprimir novamente ?", prints management reports. Ends
  // with the list empty, except when the printer cannot be freed first: then EZuCliSiTefECF
  // "ECF não está LIVRE" leaves the list and the backup files as they are.
  void ImprimirTransacoesPendentes();
  // Only logs "FinalizarCupom" (+ ", DesbloquearMouseTecladoNoTermino"); commands nothing.
  void FinalizarCupom(bool DesbloquearMouseTecladoNoTermino);
  // Fiscal-printer commands through the host's callbacks, each started with RetornoECF -1 and
  // logged through the current manager. The host's RetornoECF is returned; below 1 (0 for
  // ComandarECF) throws EZuCliSiTefECF, with a "não tratada"/"não tratado" text when negative
  // (also when the callback is absent) and an error text when 0.
  int32_t ComandarECF(TZuCliSiTefOperacaoECF Operacao);
  // With OnComandaECFSubtotaliza: calls it, then ComandarECF(opeImprimePagamentos); without it
  // only ComandarECF(opeSubTotalizaCupom), whose result is then returned.
  int32_t ECFSubtotaliza(Currency DescAcres);
  int32_t ECFPagamento(const std::string& Indice, Currency Valor);
  int32_t ECFAbreVinculado(const std::string& COO, const std::string& Indice, Currency Valor);
  int32_t ECFImprimeVia(TZuCliSiTefTipoRelatorio TipoRelatorio, int32_t Via,
                        const std::vector<std::string>& ImagemComprovante);

  // ---- Host interaction (TZuCliSiTefComponente) ----

  // Logs the message through the current manager, restores the application's focus for
  // opmOK, opmYesNo and opmDestaqueVia, then calls OnExibeMsg with mrNone and returns what the
  // host left. Throws Exception "Evento \"OnExibeMsg\" não programado" when it is unassigned.
  int DoExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem) override;
  // Store the state; on a change call OnMudaEstadoReq / OnMudaEstadoResp when assigned.
  void SetEstadoReq(TZuCliSiTefReqEstado Value) override;
  void SetEstadoResp(TZuCliSiTefRespEstado Value) override;

  // Does nothing: input is never blocked here.
  void BloquearMouseTeclado(bool Bloqueia);
  // Call OnLimpaTeclado / OnRestauraFocoAplicacao when assigned (Tratado false on entry); unless
  // the handler set Tratado, empty the calling thread's keyboard queue / bring the process's
  // window to the front (FlushKeyboardQueue / BringApplicationToFront; no-ops on POSIX).
  void LimparTeclado();
  void RestaurarFocoAplicacao();

  // ---- Fiscal-printer queries ----

  // The printer's state letter from OnInfoECF(ineEstadoECF): its first character in upper
  // case, one of C G L N O P R V; anything else (an empty answer too) throws EZuCliSiTefECF
  // with the list of valid letters.
  char EstadoECF();
  // Logs the query, asks OnInfoECF and logs the answer. An exception from the callback is
  // logged and thrown again as EZuCliSiTefECF with the same message.
  std::string InfoECFAsString(TZuCliSiTefInfoECF Operacao);
  // The answer as a number ("." or "," as decimal separator, surrounding blanks ignored;
  // DefaultValue when it is not a number), rounded to 2 decimals. A result equal to
  // kInfoECFValorInvalido throws EZuCliSiTefErro "Erro na conversão do Valor Retornado de:
  // OnInfoECF( " + the query's name + ")".
  double InfoECFAsDouble(TZuCliSiTefInfoECF Operacao, int32_t DefaultValue);

  // ---- Configuration ----

  bool Televenda() const { return FTelevenda; }
  void SetTelevenda(bool Value) { FTelevenda = Value; }
  const std::string& About() const;
  TZuCliSiTefIdentificacao& Identificacao() { return fIdentificacao; }
  const TZuCliSiTefIdentificacao& Identificacao() const { return fIdentificacao; }
  const std::string& ImpressoraCupom() const { return fImpressoraCupom; }
  void SetImpressoraCupom(const std::string& Value) { fImpressoraCupom = Value; }
  // The three settings below refuse a change while responses are pending (general Exception
  // "Existem Respostas Pendentes. Não é possível alterar \"<name>\"").
  bool MultiplosCartoes() const { return fMultiplosCartoes; }
  void SetMultiplosCartoes(bool Value);
  bool AutoEfetuarPagamento() const { return fAutoEfetuarPagamento; }
  void SetAutoEfetuarPagamento(bool Value);
  bool AutoFinalizarCupom() const { return fAutoFinalizarCupom; }
  void SetAutoFinalizarCupom(bool Value);
  int32_t NumeroMaximoCartoes() const { return fNumeroMaximoCartoes; }
  // A negative value is stored as 0.
  void SetNumeroMaximoCartoes(int32_t Value);
  bool AutoAtivarGP() const { return fAutoAtivarGP; }
  void SetAutoAtivarGP(bool Value) { fAutoAtivarGP = Value; }
  bool ExibirMsgAutenticacao() const { return fExibirMsgAutenticacao; }
  void SetExibirMsgAutenticacao(bool Value) { fExibirMsgAutenticacao = Value; }
  // The component's own values; the CliSiTef manager keeps its own number of copies (2).
  // EsperaSTS is the step, in milliseconds, of receipt printing's wait before it removes the
  // special texts.
  int32_t NumVias() const { return fNumVias; }
  void SetNumVias(int32_t Value) { fNumVias = Value; }
  int32_t EsperaSTS() const { return fEsperaSTS; }
  void SetEsperaSTS(int32_t Value) { fEsperaSTS = Value; }
  // Milliseconds, 10 to 500 (general Exception "Valor mínimo de EsperaSleep deve ser: 10" /
  // "Valor máximo de EsperaSleep deve ser: 500").
  int32_t EsperaSleep() const { return fEsperaSleep; }
  void SetEsperaSleep(int32_t Value);
  // The backup folder. Read: when unset it becomes the program folder followed by "TEF".
  // Write: stored without surrounding blanks and without one trailing "/"; refused with a
  // general Exception while the current manager is initialised.
  const std::string& PathBackup();
  void SetPathBackup(const std::string& Value);
  // The TEF log path. Setting it moves every manager whose own path still equals the old one.
  const std::string& ArqLOG() const { return fArqLOG; }
  void SetArqLOG(const std::string& Value);
  bool CHQEmGerencial() const { return fCHQEmGerencial; }
  void SetCHQEmGerencial(bool Value) { fCHQEmGerencial = Value; }
  // The change a payment may give beyond the remaining balance; 0 checks none.
  Currency TrocoMaximo() const { return fTrocoMaximo; }
  void SetTrocoMaximo(Currency Value) { fTrocoMaximo = Value; }
  const std::string& CNPJLoja() const { return fCNPJLoja; }
  void SetCNPJLoja(const std::string& Value) { fCNPJLoja = Value; }
  const std::string& CNPJDorvex() const { return fCNPJDorvex; }
  void SetCNPJDorvex(const std::string& Value) { fCNPJDorvex = Value; }
  // The CliSiTef manager, created with the component.
  TZuCliSiTefCliSiTef& TEFCliSiTef() const { return *fTefCliSiTef; }

  // ---- State ----

  TZuCliSiTefTipo GPAtual() const { return fGPAtual; }
  // Selecting gpCliSiTef makes the CliSiTef manager current; any other kind is only recorded
  // and leaves the current manager as it is.
  void SetGPAtual(TZuCliSiTefTipo Value);
  bool TecladoBloqueado() const { return fTecladoBloqueado; }
  // The current manager's flag; false with no manager current.
  bool AguardandoResposta() const;
  const std::string& IDAmigo() const { return FIDAmigo; }
  void SetIDAmigo(const std::string& Value) { FIDAmigo = Value; }
  // The current manager; nullptr before the first gpCliSiTef selection.
  TZuCliSiTefClass* TEF() const { return fTefClass; }
  // The current manager's records (EZuCliSiTefGPNaoInicializado with no manager current).
  TZuCliSiTefReq& Req() const;
  TZuCliSiTefResp& Resp() const;
  TZuCliSiTefRespostasPendentes& RespostasPendentes() { return fpRespostasPendentes; }
  const TZuCliSiTefRespostasPendentes& RespostasPendentes() const { return fpRespostasPendentes; }
  TZuCliSiTefReqEstado EstadoReq() const { return fEstadoReq; }
  TZuCliSiTefRespEstado EstadoResp() const { return fEstadoResp; }
  // Set by the start-up recovery when it found backups (their finalisation then calls neither
  // OnComandaImpressao nor the library); cleared by the next ATV, ADM, CRT, CHQ or CNC.
  bool TransacaoConfirmada() const { return fTransacaoConfirmada; }
  void SetTransacaoConfirmada(bool Value) { fTransacaoConfirmada = Value; }
  const std::string& CodigoRede() const { return fCodigoRede; }
  const std::string& CodigoBandeira() const { return fCodigoBandeira; }
  const std::string& CodigoNsu() const { return fCodigoNSU; }
  const std::string& CodigoNSUHost() const { return fCodigoNSUHost; }
  const std::string& CodigoAutorizacao() const { return fCodigoAutorizacao; }
  bool FornecerTaxaDeServico() const { return fFornecerTaxaDeServico; }
  void SetFornecerTaxaDeServico(bool Value) { fFornecerTaxaDeServico = Value; }
  bool FornecerTaxaDeEmbarque() const { return fFornecerTaxaDeEmbarque; }
  void SetFornecerTaxaDeEmbarque(bool Value) { fFornecerTaxaDeEmbarque = Value; }
  bool VisaElectonSaque() const { return fVisaElectonSaque; }
  void SetVisaElectonSaque(bool Value) { fVisaElectonSaque = Value; }

  // ---- Callbacks. An empty slot is an unassigned callback; Inicializar requires OnExibeMsg,
  // OnComandaECF, OnComandaImpressao, OnComandaECFAbreVinculado, OnComandaECFImprimeVia and
  // OnInfoECF. Parameter meanings are in zu_clisitef_callbacks.h.
  TZuCliSiTefAguardaRespEvent OnAguardaResp;
  TZuCliSiTefExibeMsg OnExibeMsg;
  TZuCliSiTefBloqueiaMouseTeclado OnBloqueiaMouseTeclado;
  TZuCliSiTefExecutaAcao OnRestauraFocoAplicacao;
  TZuCliSiTefExecutaAcao OnLimpaTeclado;
  TZuCliSiTefComandaECF OnComandaECF;
  TZuCliSiTefComandaImpressao OnComandaImpressao;
  TZuCliSiTefComandaECFSubtotaliza OnComandaECFSubtotaliza;
  TZuCliSiTefComandaECFPagamento OnComandaECFPagamento;
  TZuCliSiTefComandaECFAbreVinculado OnComandaECFAbreVinculado;
  TZuCliSiTefComandaECFImprimeVia OnComandaECFImprimeVia;
  TZuCliSiTefObterInfoECF OnInfoECF;
  TZuCliSiTefAntesFinalizarReq OnAntesFinalizarRequisicao;
  TZuCliSiTefProcessarTransacoesPendentes OnDepoisConfirmarTransacoes;
  TZuCliSiTefAntesCancelarTransacao OnAntesCancelarTransacao;
  TZuCliSiTefProcessarTransacoesPendentes OnDepoisCancelarTransacoes;
  TZuCliSiTefMudaEstadoReq OnMudaEstadoReq;
  TZuCliSiTefMudaEstadoResp OnMudaEstadoResp;
  TZuCliSiTefCliSiTefExibeMenu OnExibeMenu;
  TZuCliSiTefCliSiTefObtemCampo OnObtemCampo;
  TZuCliSiTefCliSiTefObtemCheque OnObtemCheque;
  TZuCliSiTefSenhaConfirmacao OnObterSenha;
  TZuClisiTefCliSiTefExibeQRCode OnExibeQRCode;

 private:
  // The CliSiTef binding's command loop fills the transaction details below.
  friend class TZuCliSiTefCliSiTef;

  // The current manager; throws EZuCliSiTefGPNaoInicializado naming GPAtual when there is none.
  TZuCliSiTefClass& TefAtual() const;
  // Writes `Texto` (UTF-8) to the current manager's log, when there is one.
  void GravaLog(const std::string& Texto) const;
  // Throws when a pending response exists, naming the setting.
  void VerificaRespostasPendentes(const char* Propriedade) const;
  // A request operation starts a new transaction: clears TransacaoConfirmada.
  void NovaTransacao();
  // The current manager's name; empty with no manager current.
  std::string NomeGPAtual() const;
  // Logs `Texto` and throws it as EZuCliSiTefECF.
  [[noreturn]] void FalhaECF(const std::string& Texto) const;
  // Brings the printer to the free state: C closes the linked voucher, G or R the management
  // report, and with `FinalizarCupomAberto` N, P or V finalise the coupon. Throws EZuCliSiTefECF
  // "ECF não está LIVRE" when it is still not free.
  void LiberarECF(bool FinalizarCupomAberto);
  // One printing pass of ImprimirTransacoesPendentes: every pending response in one management
  // report, or a linked voucher per payment group. Each keeps the last authentication text
  // still to show in `Autenticacao`.
  void ImprimirRelatoriosGerenciais(std::string& Autenticacao);
  void ImprimirComprovantesVinculados(const TZuCliSiTefArrayGrupoRespostasPendentes& Grupos,
                                      std::string& Autenticacao);
  // Prints the copies of pending response `Indice` after selecting its kind and showing its
  // special texts; `Abrir(resp, copies)` opens the document first. In a management report a
  // skip-lines command and the copy message follow every copy but the last of the list.
  void ImprimirPendente(int Indice, bool Gerencial,
                        const std::function<void(const TZuCliSiTefResp&, int32_t)>& Abrir,
                        std::string& Autenticacao);

  bool fAutoAtivarGP = true;
  bool fAutoFinalizarCupom = true;
  bool fAutoEfetuarPagamento = false;
  bool fCHQEmGerencial = false;
  Currency fTrocoMaximo;
  int32_t fEsperaSleep = 250;
  TZuCliSiTefReqEstado fEstadoReq = TZuCliSiTefReqEstado::reqNenhum;
  TZuCliSiTefRespEstado fEstadoResp = TZuCliSiTefRespEstado::respNenhum;
  bool fExibirMsgAutenticacao = true;
  TZuCliSiTefIdentificacao fIdentificacao;
  bool fMultiplosCartoes = false;
  int32_t fNumeroMaximoCartoes = 0;
  int32_t fNumVias = 2;
  std::string fPathBackup;
  TZuCliSiTefTipo fGPAtual = TZuCliSiTefTipo::gpNenhum;
  bool fTecladoBloqueado = false;
  std::string fImpressoraCupom;
  // Not owning: an element of fTEFList, or nullptr.
  TZuCliSiTefClass* fTefClass = nullptr;
  // Not owning: the CliSiTef manager, held by fTEFList.
  TZuCliSiTefCliSiTef* fTefCliSiTef = nullptr;
  int32_t fEsperaSTS = 7;
  std::vector<std::unique_ptr<TZuCliSiTefClass>> fTEFList;
  TZuCliSiTefRespostasPendentes fpRespostasPendentes;
  std::string fArqLOG;
  bool fTransacaoConfirmada = false;
  bool FTelevenda = false;
  std::string FIDAmigo;
  std::string fCNPJLoja;
  std::string fCNPJDorvex;
  std::string fCodigoRede;
  std::string fCodigoBandeira;
  std::string fCodigoNSU;
  std::string fCodigoNSUHost;
  std::string fCodigoAutorizacao;
  std::string fIdDaCarteiraDigital;
  std::string fNomeCarteiraDigital;
  std::string fBandeiraCarteiraDigital;
  std::string fValorAprovadoCarteiraDigital;
  std::string fCPFCliente;
  std::string FCNPJCliente;
  std::string fTelefoneCliente;
  bool fFornecerTaxaDeEmbarque = false;
  bool fFornecerTaxaDeServico = false;
  bool fVisaElectonSaque = false;
};

}  // namespace kestrom
