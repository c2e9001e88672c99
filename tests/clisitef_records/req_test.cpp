/*
 * Tests TZuCliSiTefReq, whose setters write fixed numbered keys into its content using the
 * informacao formats. Texts go in as code page 1252, and zero or empty values remove their keys.
 * Some getters return the text as it was set rather than as it was stored.
 */
#include <gtest/gtest.h>

#include "clisitef/zu_clisitef_req.h"

namespace kestrom {
namespace {

// DocumentoVinculado keeps only digits ("12-34/5" → "12345"), and so does the NSU key ("0042"),
// yet NSU() returns the text as it was set. One timestamp fills both 022 (date) and 023 (time).
// Keys 009 and 011 are never written.
TEST(TZuCliSiTefReq, SettersWriteTheirKeysInTheHolderFormats) {
  TZuCliSiTefReq req;
  req.SetHeader("CHQ");
  req.SetID(37);
  req.SetDocumentoVinculado("12-34/5");
  req.SetValorTotal(Currency::FromDouble(0.05));
  req.SetMoeda(1);
  req.SetCMC7("<123>");
  req.SetTipoPessoa('F');
  req.SetDocumentoPessoa("123.456.789-00");
  req.SetDataCheque(TDateTime::FromParts(2024, 12, 31));
  req.SetRede("REDE");
  req.SetNSU("NSU 00-42");
  req.SetDataHoraTransacaoComprovante(TDateTime::FromParts(2025, 1, 2, 3, 4, 5));
  req.SetFinalizacao("fin");
  req.SetBanco("341");
  req.SetAgencia("1234");
  req.SetAgenciaDC("5");
  req.SetConta("67890");
  req.SetContaDC("1");
  req.SetCheque("000042");
  req.SetChequeDC("0");
  req.SetHeader("CNC");  // a second write replaces the key

  EXPECT_EQ(
      req.Conteudo().Conteudo(),
      (std::vector<AnsiString>{
          "000-000 = CNC",      "001-000 = 37",    "002-000 = 12345", "003-000 = 005",
          "004-000 = 1",        "005-000 = <123>", "006-000 = F",     "007-000 = 123.456.789-00",
          "008-000 = 31122024", "010-000 = REDE",  "012-000 = 0042",  "022-000 = 02012025",
          "023-000 = 030405",   "027-000 = fin",   "033-000 = 341",   "034-000 = 1234",
          "035-000 = 5",        "036-000 = 67890", "037-000 = 1",     "038-000 = 000042",
          "039-000 = 0"}));
  EXPECT_EQ(req.DocumentoVinculado(), "12345");
  EXPECT_EQ(req.NSU(), "NSU 00-42");
  EXPECT_EQ(req.Header(), "CNC");
}

// "abc" has no digits, so it removes key 002 instead of writing an empty value, leaving nothing in
// the content.
TEST(TZuCliSiTefReq, ZeroAndEmptyValuesRemoveTheirKeys) {
  TZuCliSiTefReq req;
  req.SetID(5);
  req.SetValorTotal(Currency::FromCents(1250));
  req.SetDataCheque(TDateTime::FromParts(2024, 1, 1));
  req.SetRede("x");
  req.SetDocumentoVinculado("12");
  req.SetID(0);
  req.SetValorTotal(Currency());
  req.SetDataCheque(TDateTime());
  req.SetRede("");
  req.SetDocumentoVinculado("abc");  // no digits: nothing to write
  EXPECT_EQ(req.Conteudo().Count(), 0);
}

// Header survives Clear, so it is kept apart from the content, which ends up empty.
TEST(TZuCliSiTefReq, ClearEmptiesTheContentAndResetsOnlyTheID) {
  TZuCliSiTefReq req;
  req.SetHeader("ADM");
  req.SetID(9);
  req.GravaInformacao(999, 999, "0");
  req.Clear();
  EXPECT_EQ(req.Conteudo().Count(), 0);
  EXPECT_EQ(req.ID(), 0);
  EXPECT_EQ(req.Header(), "ADM");
}

// The stored value is the 1252 byte form of the text, while the getter converts it back to the
// original text.
TEST(TZuCliSiTefReq, TextsGoToTheContentInCodePage1252) {
  TZuCliSiTefReq req;
  req.SetFinalizacao("ação");
  EXPECT_EQ(req.Conteudo().LeInformacao(27, 0).AsString(), "a\xe7\xe3o");
  EXPECT_EQ(req.Finalizacao(), "ação");
}

}  // namespace
}  // namespace kestrom
