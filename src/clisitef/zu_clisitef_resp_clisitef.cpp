/*
 * Turns the values CliSiTef reports during a dialogue into response content, and decodes that
 * content back into properties. GravaInformacao escapes each value and stores it under its field
 * code, taking the next free sequence for instalment fields 141 and 142. ConteudoToProperty later
 * walks every content line in order, un-escapes it, converts it from code page 1252 to UTF-8 and
 * sets the property that its field code selects. It then rebuilds the instalment list from the
 * 141/142 sequences.
 */
#include "clisitef/zu_clisitef_resp_clisitef.h"

#include <algorithm>
#include <cstdio>

#include "clisitef/zu_clisitef_texto.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace kestrom {
namespace {

constexpr char kEscape[] = "\\x";

// Reads one hexadecimal digit in either case. It returns -1 otherwise, which makes the decoder put
// a blank in place of the sequence.
int ValorHexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The receipt lines of a receipt text: every line feed becomes CR LF and the text is cut at
// each line end, so a CR LF already there yields an empty line after its line.
std::vector<std::string> LinhasComprovante(const AnsiString& texto) {
  // A CR goes before every LF, so "A\nB" becomes "A\r\nB" and "A\r\nB" becomes "A\r\r\nB".
  // DivideLinhas then cuts the second into "A", "", "B".
  AnsiString crlf;
  for (char c : texto) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::vector<std::string> linhas;
  // Each line is converted from code page 1252 to UTF-8 on its own.
  for (const std::string& linha : DivideLinhas(crlf)) linhas.push_back(AnsiToUtf8(linha));
  return linhas;
}

// The number of the two characters at `pos` of `texto` (0 when they are not a number).
int DoisDigitos(const AnsiString& texto, size_t pos) {
  TZuCliSiTefInformacao parte;
  // Near the end of the text only one character is read; past the end an empty text is read.
  parte.SetAsString(pos < texto.size() ? texto.substr(pos, 2) : AnsiString());
  return parte.AsInteger();
}

Currency Valor(const TZuCliSiTefInformacao& informacao) {
  return Currency::FromDouble(informacao.AsFloat());
}

// The key sequences run from 0 to 999, so no content holds more instalments than that.
constexpr int kMaximoParcelas = 999;

}  // namespace

AnsiString EscapaInformacaoCliSiTef(const AnsiString& Informacao) {
  AnsiString escapado;
  for (char c : Informacao) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters and bytes 128 to 255 are escaped; DEL (127) and all printable ASCII are
    // kept.
    if (byte < 32 || byte >= 128) {
      // Five bytes hold the four characters of "\xHH" plus the terminator that snprintf writes.
      char hexa[5];
      std::snprintf(hexa, sizeof hexa, "\\x%02X", byte);
      escapado += hexa;
    } else {
      escapado += c;
    }
  }
  return escapado;
}

AnsiString DesEscapaInformacaoCliSiTef(const AnsiString& Informacao) {
  AnsiString texto = Informacao;
  // Each pass takes the first "\x" and its two following characters, then replaces every
  // occurrence of exactly that sequence. So "A\x0AB\x0AC" loses both line feeds in one pass. A
  // trailing "\x4" becomes a blank.
  for (size_t pos = texto.find(kEscape); pos != AnsiString::npos; pos = texto.find(kEscape)) {
    const AnsiString digitos = texto.substr(pos + 2, 2);
    const int alto = digitos.size() == 2 ? ValorHexa(digitos[0]) : -1;
    const int baixo = digitos.size() == 2 ? ValorHexa(digitos[1]) : -1;
    const char caractere = alto < 0 || baixo < 0 ? ' ' : static_cast<char>(alto * 16 + baixo);
    const AnsiString sequencia = kEscape + digitos;
    AnsiString resultado;
    size_t inicio = 0;
    for (size_t achado = texto.find(sequencia); achado != AnsiString::npos;
         achado = texto.find(sequencia, inicio)) {
      resultado.append(texto, inicio, achado - inicio);
      resultado += caractere;
      inicio = achado + sequencia.size();
    }
    resultado.append(texto, inicio, AnsiString::npos);
    // A sequence is at least two characters and is replaced by one, so every pass shortens the
    // text and the loop ends.
    texto = std::move(resultado);
  }
  return texto;
}

bool TZuCliSiTefRespCliSiTef::TransacaoAprovada() const { return true; }

std::unique_ptr<TZuCliSiTefResp> TZuCliSiTefRespCliSiTef::NovaResposta() const {
  return std::make_unique<TZuCliSiTefRespCliSiTef>();
}

void TZuCliSiTefRespCliSiTef::GravaInformacao(int Identificacao, const AnsiString& Informacao) {
  int sequencia = 0;
  // The scan stops at the first sequence whose trimmed value is empty, so a blank-only value
  // counts as free. With 141-1 and 141-2 filled, the next date goes to 141-3. Once 1 to 998 are
  // all full, sequence 999 is written every time. Dates and amounts get their sequences
  // independently, so they pair up by order of arrival.
  if (Identificacao == 141 || Identificacao == 142) {
    sequencia = 1;
    while (sequencia < kMaximoParcelas &&
           !Trim(fpConteudo.LeInformacao(Identificacao, sequencia).AsString()).empty()) {
      ++sequencia;
    }
  }
  // The mark is set even when the value is empty.
  if (Identificacao == 121 || Identificacao == 122) fMsgImpressao = true;
  fpConteudo.GravaInformacao(Identificacao, sequencia, EscapaInformacaoCliSiTef(Informacao));
}

void TZuCliSiTefRespCliSiTef::ConteudoToProperty() {
  // Only the total, both receipts and the debit/credit flags are reset here. Every other property
  // keeps its earlier value when its field code is absent from the content.
  fpValorTotal = {};
  fpImagemComprovante1aVia.clear();
  fpImagemComprovante2aVia.clear();
  fpDebito = false;
  fpCredito = false;
  bool parcelas = false;

  for (int i = 0; i < fpConteudo.Count(); ++i) {
    TZuCliSiTefLinha& linha = fpConteudo.Linha(i);
    const TZuCliSiTefInformacao& informacao = linha.Informacao();
    const AnsiString& bruto = informacao.AsString();
    const AnsiString texto = DesEscapaInformacaoCliSiTef(bruto);
    const std::string v = AnsiToUtf8(texto);

    if (linha.Identificacao() == kIdentificacaoAutomacao) {
      switch (linha.Sequencia()) {
        case kSeqCNFEnviado:
          fpCNFEnviado = Maiusculas(v) == "S";
          break;
        case kSeqIndiceFPG_ECF:
          // The payment-form index is taken from the stored text as is, without un-escaping.
          fpIndiceFPG_ECF = AnsiToUtf8(bruto);
          break;
        case kSeqOrdemPagamento:
          fpOrdemPagamento = informacao.AsInteger();
          break;
        case kSeqHeader:
          fpHeader = v;
          break;
        case kSeqID:
          fpID = informacao.AsInteger();
          break;
        case kSeqDocumentoVinculado:
          fpDocumentoVinculado = v;
          break;
        case kSeqValor:
          // The total is built across the loop, so the order of the lines does not matter. With
          // 103 = 100, 130 = 20 and 4029 = 5 the total is 115.
          fpValorTotal += Valor(informacao);
          break;
        default:
          break;
      }
      continue;
    }

    switch (linha.Identificacao()) {
      case 100: {
        fpModalidadePagto = v;
        // The first two characters give the card kind and the next two the operation. For "0203":
        // d1 2 sets Credito, d2 3 sets parcADM and opParcelado. For "0100": Debito and opAvista,
        // and ParceladoPor is left unchanged.
        const int d1 = DoisDigitos(texto, 0);
        const int d2 = DoisDigitos(texto, 2);
        if (d1 == 1) fpDebito = true;
        if (d1 == 2) fpCredito = true;
        if (d2 == 2) fpParceladoPor = TZuCliSiTefRespParceladoPor::parcLoja;
        if (d2 == 3) fpParceladoPor = TZuCliSiTefRespParceladoPor::parcADM;
        switch (d2) {
          case 0:
            fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opAvista;
            break;
          case 1:
            fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opPreDatado;
            break;
          case 2:
          case 3:
            fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opParcelado;
            break;
          default:
            fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opOutras;
            break;
        }
        break;
      }
      case 101:
        fpModalidadePagtoExtenso = v;
        break;
      case 102:
        fpModalidadePagtoDescrita = v;
        break;
      case 105:
        // Field 105 sets all three transaction timestamps to the same value.
        fpDataHoraTransacaoComprovante = informacao.AsTimeStampSQL();
        fpDataHoraTransacaoHost = fpDataHoraTransacaoComprovante;
        fpDataHoraTransacaoLocal = fpDataHoraTransacaoComprovante;
        break;
      case 120:
        fpAutenticacao = v;
        break;
      case 121:
        fpImagemComprovante1aVia = LinhasComprovante(texto);
        break;
      case 122:
        fpImagemComprovante2aVia = LinhasComprovante(texto);
        break;
      case 130:
        fpSaque = Valor(informacao);
        fpValorTotal += fpSaque;
        break;
      case 131:
        fpInstituicao = v;
        break;
      case 132:
        fpBandeira = v;
        break;
      case 133:
        fpNSU = v;
        break;
      case 134:
        fpNSUComprovante = v;
        break;
      case 135:
        fpCodigoAutorizacaoTransacao = v;
        break;
      case 139:
        fpValorEntradaCDC = Valor(informacao);
        break;
      case 140:
        fpDataEntradaCDC = informacao.AsDate();
        break;
      case 141:
        // This only records that instalment dates exist. The dates and amounts are read after the
        // loop, once the count is known.
        parcelas = true;
        break;
      case 156:
        fpRede = v;
        break;
      case 157:
        fpCodigoEstabelecimento = v;
        break;
      case 501:
        // Zero gives 'J'; any other number gives 'F'.
        fpTipoPessoa = informacao.AsInteger() == 0 ? 'J' : 'F';
        break;
      case 502:
        fpDocumentoPessoa = v;
        break;
      case 505:
      case 511:
        // Both codes set the count, so whichever line comes later in the content wins.
        fpQtdParcelas = informacao.AsInteger();
        break;
      case 506:
        fpDataPreDatado = informacao.AsDate();
        break;
      case 515:
        fpDataHoraTransacaoCancelada = informacao.AsDate();
        break;
      case 516:
        fpNSUTransacaoCancelada = v;
        break;
      case 527:
        fpDataVencimento = informacao.AsDate();
        break;
      case 613:
        fpCMC7 = v;
        // The cheque number is the 6 characters at position 20 of the un-escaped CMC7. For a
        // 30-character text these are characters 20 to 25; a text of 20 characters or fewer gives
        // an empty number.
        fpCheque = texto.size() > 20 ? AnsiToUtf8(texto.substr(20, 6)) : std::string();
        break;
      case 626:
        fpBanco = v;
        break;
      case 627:
        fpAgencia = v;
        break;
      case 628:
        fpAgenciaDC = v;
        break;
      case 629:
        fpConta = v;
        break;
      case 630:
        fpContaDC = v;
        break;
      case 800:
        fpCodigoHASH = v;
        break;
      case 2021:
        fpNumeroCartao = v;
        break;
      case 4029:
        fpDesconto = Valor(informacao);
        fpValorTotal -= fpDesconto;
        break;
      default:
        break;
    }
  }

  // The receipt line count is the length of the longer copy.
  fpQtdLinhasComprovante = static_cast<int32_t>(
      std::max(fpImagemComprovante1aVia.size(), fpImagemComprovante2aVia.size()));

  fpParcelas.Clear();
  if (parcelas) {
    // Instalment i pairs date 141-i with amount 142-i, for i from 1 to QtdParcelas, capped at 999.
    // A count of zero or less builds none, and without any 141 line the list stays empty.
    for (int i = 1; i <= std::min(fpQtdParcelas, kMaximoParcelas); ++i) {
      auto parcela = std::make_unique<TZuCliSiTefRespParcela>();
      parcela->SetVencimento(fpConteudo.LeInformacao(141, i).AsDate());
      parcela->SetValor(Valor(fpConteudo.LeInformacao(142, i)));
      fpParcelas.Add(std::move(parcela));
    }
  }
}

}  // namespace kestrom
