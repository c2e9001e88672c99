/*
 * Checks the CliSiTef response records: the escape scheme that stores control and eight-bit bytes
 * as "\xHH" text, the CliSiTef response that keeps fields as "field-sequence = value" lines, the
 * file-exchange response, and the instalment list. Data takes one path through them:
 * GravaInformacao or Conteudo().GravaInformacao stores lines, ConteudoToProperty decodes those
 * lines into the getters, and Clear or Assign reset or copy part of that state. Getters return
 * what the last decode produced, so a decode must follow any write before the getters are read.
 * The receipt mark and the decoded fields kept by Clear live apart from the stored lines.
 */
#include <gtest/gtest.h>

#include <memory>

#include "clisitef/file_exchange/zu_clisitef_resp_txt.h"
#include "clisitef/zu_clisitef_resp.h"
#include "clisitef/zu_clisitef_resp_clisitef.h"
#include "clisitef_records/pasta_temporaria.h"
#include "support/reais.h"

namespace kestrom {
namespace {

using test::Reais;

// Each case checks both directions: bytes below 0x20 and from 0x80 up become "\x" with two
// uppercase hex digits, while printable ASCII and 0x7f stay as they are, so a tab becomes "\x09".
TEST(EscapaInformacaoCliSiTef, EscapesControlAndEightBitBytesAndBack) {
  const struct {
    AnsiString texto, escapado;
  } casos[] = {{"abc", "abc"},
               {"a\nb", "a\\x0Ab"},
               {"a\xe7\xe3o", "a\\xE7\\xE3o"},
               {"\t\x7f\x80\xff", "\\x09\x7f\\x80\\xFF"},
               {"", ""}};
  for (const auto& c : casos) {
    EXPECT_EQ(EscapaInformacaoCliSiTef(c.texto), c.escapado);
    // Unescaping the escaped form must give back the original bytes, and the empty string maps to
    // itself both ways.
    EXPECT_EQ(DesEscapaInformacaoCliSiTef(c.escapado), c.texto);
  }
  // Not hexadecimal: a blank. A byte so produced may start another escape.
  EXPECT_EQ(DesEscapaInformacaoCliSiTef("a\\xZZb\\x"), "a b ");
  // The first escape gives a byte that joins the literal "x41" after it, so this whole input
  // decodes to the one character 'A'.
  EXPECT_EQ(DesEscapaInformacaoCliSiTef("\\x5Cx41"), "A");
  // Lowercase hex digits are accepted on the way in, though escaping always writes uppercase.
  EXPECT_EQ(DesEscapaInformacaoCliSiTef("\\x0a\\x0A"), "\n\n");
}

TEST(TZuCliSiTefRespCliSiTef, ReceiptWithLineFeedsAndAccentsIsEscapedAndDecodedPerLine) {
  TZuCliSiTefRespCliSiTef resp;
  // A fresh record has no receipt mark; writing the receipt fields below sets it.
  EXPECT_FALSE(resp.MsgImpressao());
  // Field 121 holds the first copy of the receipt and 122 the second; the line feeds and the
  // single bytes 0xC3 and 0xC9 are stored escaped, as the check below shows.
  resp.GravaInformacao(121,
                       "LOJA\nCART\xc3O D\xc9"
                       "BITO\nVALOR: 12,50\n");
  resp.GravaInformacao(122, "VIA CLIENTE\nOK");
  EXPECT_TRUE(resp.MsgImpressao());
  EXPECT_EQ(resp.Conteudo().LeInformacao(121, 0).AsString(),
            "LOJA\\x0ACART\\xC3O D\\xC9BITO\\x0AVALOR: 12,50\\x0A");

  // Decoding unescapes each receipt field and splits it on line feeds, dropping the empty piece
  // after a trailing line feed; the single accented bytes come back as the accented letters of the
  // expected strings.
  resp.ConteudoToProperty();
  EXPECT_EQ(resp.ImagemComprovante1aVia(),
            (std::vector<std::string>{"LOJA", "CARTÃO DÉBITO", "VALOR: 12,50"}));
  EXPECT_EQ(resp.ImagemComprovante2aVia(), (std::vector<std::string>{"VIA CLIENTE", "OK"}));
  // The count is 3, the length of the first copy here, and not the second copy's 2.
  EXPECT_EQ(resp.QtdLinhasComprovante(), 3);

  resp.Clear();
  EXPECT_TRUE(resp.MsgImpressao()) << "Clear keeps the receipt mark";
}

// A repeated field takes the next sequence on each write, so the three dates under 141 and the
// three values under 142 pair up by sequence 001 to 003, and field 505 gives the instalment count.
TEST(TZuCliSiTefRespCliSiTef, InstalmentsTakeSuccessiveSequencesInOrder) {
  TZuCliSiTefRespCliSiTef resp;
  const char* datas[] = {"10012025", "10022025", "10032025"};
  const char* valores[] = {"3334", "3333", "3333"};
  for (int i = 0; i < 3; ++i) {
    resp.GravaInformacao(141, datas[i]);
    resp.GravaInformacao(142, valores[i]);
  }
  resp.GravaInformacao(505, "3");
  // Stored lines come out ordered by field and then by sequence, not in write order: the writes
  // interleave 141 and 142 but the lines group them, and the single field 505 uses sequence 000.
  EXPECT_EQ(resp.Conteudo().Conteudo(),
            (std::vector<AnsiString>{"141-001 = 10012025", "141-002 = 10022025",
                                     "141-003 = 10032025", "142-001 = 3334", "142-002 = 3333",
                                     "142-003 = 3333", "505-000 = 3"}));
  resp.ConteudoToProperty();
  ASSERT_EQ(resp.Parcelas().Count(), 3);
  // Dates are DDMMYYYY, so "10012025" is 10 January 2025, and values are in cents, so "3334" is
  // 33.34.
  EXPECT_EQ(resp.Parcelas()[0].Vencimento(), TDateTime::FromParts(2025, 1, 10));
  EXPECT_EQ(resp.Parcelas()[0].Valor(), Reais(33.34));
  EXPECT_EQ(resp.Parcelas()[2].Vencimento(), TDateTime::FromParts(2025, 3, 10));
  EXPECT_EQ(resp.Parcelas()[2].Valor(), Reais(33.33));

  resp.GravaInformacao(505, "5");  // more instalments than stored: absent keys give 0
  resp.ConteudoToProperty();
  ASSERT_EQ(resp.Parcelas().Count(), 5);
  // A missing date decodes to a zero date and a missing value to an empty Currency.
  EXPECT_TRUE(resp.Parcelas()[4].Vencimento().IsZero());
  EXPECT_EQ(resp.Parcelas()[4].Valor(), Currency());

  resp.GravaInformacao(505, "2000000000");  // keys stop at sequence 999
  resp.ConteudoToProperty();
  // The count is capped at 999 instead of building two billion instalments.
  EXPECT_EQ(resp.Parcelas().Count(), 999);
}

// The total is the request value plus the withdrawal minus the discount.
TEST(TZuCliSiTefRespCliSiTef, TotalIsRequestValuePlusWithdrawalMinusDiscount) {
  TZuCliSiTefRespCliSiTef resp;
  // The request value sits under component key 899-103, written straight into the stored lines.
  resp.Conteudo().GravaInformacao(899, 103, "5000");
  resp.GravaInformacao(130, "1000");
  resp.GravaInformacao(4029, "500");
  resp.ConteudoToProperty();
  // With 130 as withdrawal and 4029 as discount, all in cents: 50.00 + 10.00 - 5.00 = 55.00.
  EXPECT_EQ(resp.ValorTotal(), Reais(55.00));
  EXPECT_EQ(resp.Saque(), Reais(10.00));
  EXPECT_EQ(resp.Desconto(), Reais(5.00));
  resp.ConteudoToProperty();  // decoding again starts from zero
  EXPECT_EQ(resp.ValorTotal(), Reais(55.00));
}

TEST(TZuCliSiTefRespCliSiTef, DecodesFieldCodes) {
  TZuCliSiTefRespCliSiTef resp;
  resp.GravaInformacao(100, "0203");
  resp.GravaInformacao(101, "CREDITO PARCELADO ADM");
  resp.GravaInformacao(105, "20250102030405");
  // The host time is YYYYMMDDhhmmss, here 2 January 2025 at 03:04:05; with no other time written,
  // the local time decoded below equals it.
  resp.GravaInformacao(132, "VISA");
  resp.GravaInformacao(133, "123456");
  resp.GravaInformacao(156, "REDE");
  // The cheque is the six characters from position 21: twenty digits come first, so "ABCDEF" is
  // taken and the trailing "99" is dropped.
  resp.GravaInformacao(613, "12345678901234567890ABCDEF99");
  resp.GravaInformacao(800, "HASH");
  resp.GravaInformacao(2021, "4111********1111");
  resp.GravaInformacao(501, "0");
  resp.Conteudo().GravaInformacao(899, 100, "CRT");
  // Key 899-101 decodes to the numeric ID 3723 and 899-102 to the linked document as text.
  resp.Conteudo().GravaInformacao(899, 101, "3723");
  resp.Conteudo().GravaInformacao(899, 102, "3723");
  resp.SetIndiceFPG_ECF("\\x41");  // stored as it is, not unescaped
  resp.SetCNFEnviado(true);
  resp.SetOrdemPagamento(2);

  TZuCliSiTefRespCliSiTef lida;
  // The lines are copied into a fresh record, so everything below is decoded from stored text
  // alone and not from state the writes left behind.
  for (const AnsiString& l : resp.Conteudo().Conteudo()) lida.Conteudo().Add(l);
  lida.ConteudoToProperty();
  EXPECT_TRUE(lida.Credito());
  EXPECT_FALSE(lida.Debito());
  EXPECT_EQ(lida.ParceladoPor(), TZuCliSiTefRespParceladoPor::parcADM);
  EXPECT_EQ(lida.TipoOperacao(), TZuCliSiTefRespTipoOperacao::opParcelado);
  EXPECT_EQ(lida.ModalidadePagto(), "0203");
  EXPECT_EQ(lida.ModalidadeExtenso(), "CREDITO PARCELADO ADM");
  EXPECT_EQ(lida.DataHoraTransacaoHost(), TDateTime::FromParts(2025, 1, 2, 3, 4, 5));
  EXPECT_EQ(lida.DataHoraTransacaoLocal(), lida.DataHoraTransacaoHost());
  EXPECT_EQ(lida.Bandeira(), "VISA");
  EXPECT_EQ(lida.NSU(), "123456");
  EXPECT_EQ(lida.Rede(), "REDE");
  EXPECT_EQ(lida.Cheque(), "ABCDEF");
  EXPECT_EQ(lida.CodigoHASH(), "HASH");
  EXPECT_EQ(lida.NumeroCartao(), "4111********1111");
  EXPECT_EQ(lida.Header(), "CRT");
  EXPECT_EQ(lida.ID(), 3723);
  EXPECT_EQ(lida.DocumentoVinculado(), "3723");
  EXPECT_EQ(lida.IndiceFPG_ECF(), "\\x41");
  EXPECT_TRUE(lida.CNFEnviado());
  EXPECT_EQ(lida.OrdemPagamento(), 2);
}

// Field 501 gives the person kind: "0" is 'J', "1" is 'F', and with no 501 it stays ' '. In
// modality 100 the first two digits choose debit ("01") or credit ("02"), "03" being neither, and
// the last two choose the operation: "00" and the non-digit "xx" at sight, "01" post-dated, "02"
// instalments, "99" other.
TEST(TZuCliSiTefRespCliSiTef, PersonKindAndModalityDigits) {
  const struct {
    int campo;
    const char* valor;
    char tipoPessoa;
    bool debito, credito;
    TZuCliSiTefRespTipoOperacao operacao;
  } casos[] = {
      {501, "0", 'J', false, false, TZuCliSiTefRespTipoOperacao::opOutras},
      {501, "1", 'F', false, false, TZuCliSiTefRespTipoOperacao::opOutras},
      {100, "0100", ' ', true, false, TZuCliSiTefRespTipoOperacao::opAvista},
      {100, "0201", ' ', false, true, TZuCliSiTefRespTipoOperacao::opPreDatado},
      {100, "0302", ' ', false, false, TZuCliSiTefRespTipoOperacao::opParcelado},
      {100, "01xx", ' ', true, false, TZuCliSiTefRespTipoOperacao::opAvista},
      {100, "0199", ' ', true, false, TZuCliSiTefRespTipoOperacao::opOutras},
  };
  for (const auto& c : casos) {
    // A fresh record for each case keeps one decode from leaking into the next.
    TZuCliSiTefRespCliSiTef resp;
    resp.GravaInformacao(c.campo, c.valor);
    resp.ConteudoToProperty();
    EXPECT_EQ(resp.TipoPessoa(), c.tipoPessoa) << c.campo << "=" << c.valor;
    EXPECT_EQ(resp.Debito(), c.debito) << c.campo << "=" << c.valor;
    EXPECT_EQ(resp.Credito(), c.credito) << c.campo << "=" << c.valor;
    EXPECT_EQ(resp.TipoOperacao(), c.operacao) << c.campo << "=" << c.valor;
  }
}

TEST(TZuCliSiTefResp, ClearKeepsTheFieldsThatSurviveANewResponse) {
  TZuCliSiTefRespCliSiTef resp;
  for (const auto& [campo, valor] : std::vector<std::pair<int, const char*>>{{100, "0100"},
                                                                             {101, "EXTENSO"},
                                                                             {102, "DESCRITA"},
                                                                             {131, "INSTITUICAO"},
                                                                             {132, "MASTER"},
                                                                             {133, "999"},
                                                                             {134, "NSUCOMP"},
                                                                             {157, "ESTAB"},
                                                                             {527, "01012030"},
                                                                             {800, "HASH"},
                                                                             {2021, "5555"},
                                                                             {121, "via"}}) {
    resp.GravaInformacao(campo, valor);
  }
  resp.Conteudo().GravaInformacao(899, 103, "1000");
  resp.ConteudoToProperty();
  resp.SetTipoGP(TZuCliSiTefTipo::gpCliSiTef);
  resp.SetPendente(true);
  resp.SetArqBackup("x.tef");
  resp.SetCNFEnviado(true);

  // Clear drops every stored line, yet the card, brand, hash, institution, receipt NSU,
  // establishment, modality fields and due date from the last decode stay, as do the manager kind
  // and the pending flag.
  resp.Clear();
  EXPECT_EQ(resp.Conteudo().Count(), 0);
  EXPECT_EQ(resp.Bandeira(), "MASTER");
  EXPECT_EQ(resp.NumeroCartao(), "5555");
  EXPECT_EQ(resp.CodigoHASH(), "HASH");
  EXPECT_EQ(resp.Instituicao(), "INSTITUICAO");
  EXPECT_EQ(resp.NSUComprovante(), "NSUCOMP");
  EXPECT_EQ(resp.CodigoEstabelecimento(), "ESTAB");
  EXPECT_EQ(resp.ModalidadePagto(), "0100");
  EXPECT_EQ(resp.ModalidadeExtenso(), "EXTENSO");
  EXPECT_EQ(resp.ModalidadePagtoDescrita(), "DESCRITA");
  // Field 527 is DDMMYYYY, so "01012030" is 1 January 2030.
  EXPECT_EQ(resp.DataVencimento(), TDateTime::FromParts(2030, 1, 1));
  EXPECT_EQ(resp.TipoGP(), TZuCliSiTefTipo::gpCliSiTef);
  EXPECT_TRUE(resp.Pendente());
  // Reset:
  EXPECT_EQ(resp.NSU(), "");
  EXPECT_EQ(resp.ValorTotal(), Currency());
  EXPECT_FALSE(resp.Debito());
  EXPECT_EQ(resp.TipoOperacao(), TZuCliSiTefRespTipoOperacao::opOutras);
  EXPECT_EQ(resp.TipoPessoa(), ' ');
  EXPECT_EQ(resp.ArqBackup(), "");
  EXPECT_FALSE(resp.CNFEnviado());
  EXPECT_TRUE(resp.ImagemComprovante1aVia().empty());
  EXPECT_EQ(resp.QtdLinhasComprovante(), 0);
}

TEST(TZuCliSiTefResp, AssignCopiesContentBackupAndKindAndDecodesWithTheTargetsOwnDecoder) {
  TZuCliSiTefRespCliSiTef origem;
  origem.Conteudo().GravaInformacao(899, 103, "1250");
  origem.GravaInformacao(133, "777");
  origem.GravaInformacao(121, "via");
  origem.ConteudoToProperty();
  origem.SetArqBackup("  /tef/ZuCliSiTef_CliSiTef_001.tef ");
  origem.SetTipoGP(TZuCliSiTefTipo::gpCliSiTef);
  origem.SetPendente(true);

  TZuCliSiTefResp simples;
  // The base record copies the lines, the backup path and the kind but decodes nothing, so NSU and
  // total stay empty; the pending flag and the receipt mark are not copied.
  simples.Assign(origem);
  EXPECT_EQ(simples.Conteudo().Conteudo(), origem.Conteudo().Conteudo());
  EXPECT_EQ(simples.NSU(), "");
  EXPECT_EQ(simples.ValorTotal(), Currency());
  // The backup path was trimmed of its surrounding spaces when it was set.
  EXPECT_EQ(simples.ArqBackup(), "/tef/ZuCliSiTef_CliSiTef_001.tef");
  EXPECT_EQ(simples.TipoGP(), TZuCliSiTefTipo::gpCliSiTef);
  EXPECT_FALSE(simples.Pendente());
  EXPECT_FALSE(simples.MsgImpressao());

  TZuCliSiTefRespCliSiTef copia;
  // The CliSiTef record decodes the copied lines with its own decoder: 899-103 "1250" gives 12.50
  // and field 133 gives NSU "777".
  copia.Assign(origem);
  EXPECT_EQ(copia.NSU(), "777");
  EXPECT_EQ(copia.ValorTotal(), Reais(12.50));
  EXPECT_FALSE(copia.MsgImpressao()) << "the receipt mark is not copied";

  copia.Assign(copia);  // assigning a record to itself keeps its content
  EXPECT_EQ(copia.Conteudo().Conteudo(), origem.Conteudo().Conteudo());
}

// The setters keep their values under component keys: 899-001 holds the confirmation flag as S or
// N, 899-002 the FPG index and 899-003 the payment order.
TEST(TZuCliSiTefResp, SettersWriteTheComponentKeys) {
  TZuCliSiTefResp resp;
  resp.SetCNFEnviado(false);
  resp.SetIndiceFPG_ECF("01");
  resp.SetOrdemPagamento(3);
  EXPECT_EQ(resp.Conteudo().Conteudo(),
            (std::vector<AnsiString>{"899-001 = N", "899-002 = 01", "899-003 = 3"}));
  resp.SetCNFEnviado(true);
  // An empty index removes its key instead of storing an empty value.
  resp.SetIndiceFPG_ECF("");
  EXPECT_EQ(resp.Conteudo().Conteudo(), (std::vector<AnsiString>{"899-001 = S", "899-003 = 3"}));
  EXPECT_TRUE(resp.CNFEnviado());
  // The base record reports approval with no status field stored at all.
  EXPECT_TRUE(resp.TransacaoAprovada());
}

TEST(TZuCliSiTefResp, BackupFileReadBackRestoresTheResponse) {
  PastaTemporaria pasta;
  TZuCliSiTefRespCliSiTef resp;
  resp.Conteudo().GravaInformacao(899, 100, "CRT");
  resp.Conteudo().GravaInformacao(899, 102, "4567");
  resp.Conteudo().GravaInformacao(899, 103, "1000");
  // The 0xE7 byte is stored escaped, so it survives the trip through the file.
  resp.GravaInformacao(121, "linha 1\nlinha \xe7");
  resp.SetCNFEnviado(false);
  const std::string nome = pasta / "ZuCliSiTef_CliSiTef_001.tef";
  resp.Conteudo().GravarArquivo(nome, true);

  TZuCliSiTefRespCliSiTef lida;
  // LeArquivo reads and decodes in one step; no ConteudoToProperty follows it.
  lida.LeArquivo(nome);
  EXPECT_EQ(lida.Header(), "CRT");
  EXPECT_EQ(lida.DocumentoVinculado(), "4567");
  EXPECT_EQ(lida.ValorTotal(), Reais(10));
  EXPECT_FALSE(lida.CNFEnviado());
  EXPECT_EQ(lida.ImagemComprovante1aVia(), (std::vector<std::string>{"linha 1", "linha ç"}));
}

// The status in field 009 is trimmed and compared without regard to case: "P1", "0" and "00"
// approve; empty, "05", "P2" and "0x" do not.
TEST(TZuCliSiTefRespTXT, StatusDecidesApproval) {
  const struct {
    const char* status;
    bool aprovada;
  } casos[] = {{"p1 ", true},  {"P1", true}, {"05", false}, {"0", true},
               {" 00 ", true}, {"", false},  {"P2", false}, {"0x", false}};
  for (const auto& c : casos) {
    TZuCliSiTefRespTXT resp;
    resp.Conteudo().GravaInformacao(9, 0, c.status);
    resp.ConteudoToProperty();
    EXPECT_EQ(resp.TransacaoAprovada(), c.aprovada) << '"' << c.status << '"';
  }
}

// Field 710 counts the full receipt lines stored in 711 and 712 counts the short lines in 713;
// when both are present, the full lines win and their surrounding quotes are stripped.
TEST(TZuCliSiTefRespTXT, FullReceiptLinesWinOverShortReceiptLines) {
  TZuCliSiTefRespTXT resp;
  TZuCliSiTefArquivo& c = resp.Conteudo();
  c.GravaInformacao(710, 0, "2");
  c.GravaInformacao(711, 1, "\"COMPLETO 1\"");
  c.GravaInformacao(711, 2, "\"COMPLETO 2\"");
  c.GravaInformacao(712, 0, "1");
  c.GravaInformacao(713, 1, "\"REDUZIDO\"");
  resp.ConteudoToProperty();
  EXPECT_EQ(resp.ImagemComprovante1aVia(), (std::vector<std::string>{"COMPLETO 1", "COMPLETO 2"}));
  EXPECT_EQ(resp.ImagemComprovante2aVia(), resp.ImagemComprovante1aVia())
      << "an empty second copy is the first";
  EXPECT_EQ(resp.QtdLinhasComprovante(), 2);

  // With only short lines, 712/713 give the first copy and 714/715 the second, and an unquoted
  // line is kept as it is.
  TZuCliSiTefRespTXT reduzido;
  reduzido.Conteudo().GravaInformacao(712, 0, "1");
  reduzido.Conteudo().GravaInformacao(713, 1, "\"REDUZIDO\"");
  reduzido.Conteudo().GravaInformacao(714, 0, "1");
  reduzido.Conteudo().GravaInformacao(715, 1, "CLIENTE");
  reduzido.ConteudoToProperty();
  EXPECT_EQ(reduzido.ImagemComprovante1aVia(), (std::vector<std::string>{"REDUZIDO"}));
  EXPECT_EQ(reduzido.ImagemComprovante2aVia(), (std::vector<std::string>{"CLIENTE"}));
}

TEST(TZuCliSiTefRespTXT, DecodesTheFileExchangeFields) {
  TZuCliSiTefRespTXT resp;
  TZuCliSiTefArquivo& c = resp.Conteudo();
  c.GravaInformacao(0, 0, "CRT");
  c.GravaInformacao(1, 0, "12");
  // The value is in Brazilian format, so "1.500,00" decodes to 1500.
  c.GravaInformacao(3, 0, "1.500,00");
  c.GravaInformacao(6, 0, "J");
  c.GravaInformacao(11, 0, "40");
  // Field 018 counts the instalments, and each instalment takes sequence n of fields 019 (DDMMYYYY
  // date), 020 (value in cents, "75000" being 750.00) and 021 (its NSU).
  c.GravaInformacao(18, 0, "2");
  c.GravaInformacao(19, 1, "05022025");
  c.GravaInformacao(19, 2, "05032025");
  c.GravaInformacao(20, 1, "75000");
  c.GravaInformacao(20, 2, "75000");
  c.GravaInformacao(21, 1, "111");
  // The receipt time joins field 022, a DDMMYYYY date, with field 023, an hhmmss time: 5 January
  // 2025 at 14:30.
  c.GravaInformacao(22, 0, "05012025");
  c.GravaInformacao(23, 0, "143000");
  // Key 999-999 is the trailer; TrailerOk needs it, so an empty record fails the last check.
  c.GravaInformacao(999, 999, "0");
  resp.ConteudoToProperty();
  EXPECT_EQ(resp.Header(), "CRT");
  EXPECT_EQ(resp.ID(), 12);
  EXPECT_EQ(resp.ValorTotal(), Reais(1500));
  EXPECT_EQ(resp.TipoPessoa(), 'J');
  EXPECT_TRUE(resp.Debito());
  EXPECT_EQ(resp.TipoOperacao(), TZuCliSiTefRespTipoOperacao::opParcelado);
  EXPECT_EQ(resp.ParceladoPor(), TZuCliSiTefRespParceladoPor::parcADM);
  EXPECT_EQ(resp.DataHoraTransacaoComprovante(), TDateTime::FromParts(2025, 1, 5, 14, 30));
  EXPECT_TRUE(resp.TrailerOk());
  ASSERT_EQ(resp.Parcelas().Count(), 2);
  EXPECT_EQ(resp.Parcelas()[1].Vencimento(), TDateTime::FromParts(2025, 3, 5));
  EXPECT_EQ(resp.Parcelas()[1].Valor(), Reais(750));
  EXPECT_EQ(resp.Parcelas()[0].NSUParcela(), "111");
  EXPECT_FALSE(TZuCliSiTefRespTXT().TrailerOk());
}

TEST(TZuCliSiTefRespParcelas, AddInsertAndIndexedAccess) {
  TZuCliSiTefRespParcelas parcelas;
  auto nova = [](const char* nsu) {
    auto p = std::make_unique<TZuCliSiTefRespParcela>();
    p->SetNSUParcela(nsu);
    return p;
  };
  // Add returns the new item's index, and Insert at 0 shifts the existing item to index 1.
  EXPECT_EQ(parcelas.Add(nova("b")), 0);
  parcelas.Insert(0, nova("a"));
  EXPECT_EQ(parcelas[0].NSUParcela(), "a");
  EXPECT_EQ(parcelas[1].NSUParcela(), "b");
  // Indexing past the end and inserting past the end, at 5 with only 2 items, both throw
  // std::out_of_range.
  EXPECT_THROW(parcelas[2], std::out_of_range);
  EXPECT_THROW(parcelas.Insert(5, nova("c")), std::out_of_range);
}

}  // namespace
}  // namespace kestrom
