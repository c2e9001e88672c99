/*
 * Tests the text form of backup files. FormataChave builds the "identification-sequence" key.
 * TZuCliSiTefLinha splits one "key = value" line into key, numbers and value. TZuCliSiTefArquivo
 * keeps such lines sorted, writes them to a file and reads them back, replacing whatever content
 * it had. ApagarArquivo deletes a file and reports when one stays.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_linha.h"
#include "clisitef_records/pasta_temporaria.h"

namespace kestrom {
namespace {

// The identification is padded to three digits but never cut, so 4029 stays "4029". The sequence
// is padded and also cut to its first three digits: 1234 becomes "123".
TEST(FormataChave, PadsIdentificationToThreeAndCutsSequenceToThree) {
  const struct {
    int identificacao, sequencia;
    const char* chave;
  } casos[] = {{0, 0, "000-000"},     {1, 0, "001-000"},      {899, 3, "899-003"},
               {4029, 1, "4029-001"}, {4029, 12, "4029-012"}, {5, 999, "005-999"},
               {5, 1234, "005-123"}};
  for (const auto& c : casos) {
    EXPECT_EQ(FormataChave(c.identificacao, c.sequencia), c.chave)
        << c.identificacao << "," << c.sequencia;
  }
}

// When a part is not a number, its identification or sequence reads as 0, but the key text is
// still kept as written. A line without " = " yields an empty key and value.
TEST(TZuCliSiTefLinha, ParsesKeyAndValue) {
  const struct {
    const char* linha;
    int identificacao, sequencia;
    const char* chave;
    const char* valor;
  } casos[] = {
      {"701-000 = Kestrom 1.0", 701, 0, "701-000", "Kestrom 1.0"},
      {"899-001 = S", 899, 1, "899-001", "S"},
      {"4029-012 = 500", 4029, 12, "4029-012", "500"},
      {"121-000 = a = b", 121, 0, "121-000", "a = b"},  // the first separator counts
      {"009-000 =", 9, 0, "009-000", ""},               // separator at the very end
      {"009-000 =  ", 9, 0, "009-000", " "},            // a single blank as value
      {"sem separador", 0, 0, "", ""},                  // no " = "
      {"", 0, 0, "", ""},
      {"01-002 = x", 0, 2, "01-002", "x"},        // short identification: cut at the 4th character
      {"abc-def = x", 0, 0, "abc-def", "x"},      // not numbers
      {"1234567 = x", 123, 567, "1234567", "x"},  // no "-": cut at the 4th character
  };
  // A single TZuCliSiTefLinha is reused, so each SetLinha must replace everything parsed from the
  // previous line.
  TZuCliSiTefLinha linha;
  for (const auto& c : casos) {
    linha.SetLinha(c.linha);
    EXPECT_EQ(linha.Linha(), c.linha);
    EXPECT_EQ(linha.Identificacao(), c.identificacao) << c.linha;
    EXPECT_EQ(linha.Sequencia(), c.sequencia) << c.linha;
    EXPECT_EQ(linha.Chave(), c.chave) << c.linha;
    EXPECT_EQ(linha.Informacao().AsString(), c.valor) << c.linha;
  }
}

// Add takes whole lines and compares them as text, not as numbers. So "4029-000" sorts before
// "403-000", and "100-000 = B" and "100-000 = b" are both kept, since only an identical line is
// dropped. Case is ignored only for the order.
TEST(TZuCliSiTefArquivo, KeepsLinesSortedIgnoringCaseAndEachIdenticalLineOnce) {
  TZuCliSiTefArquivo arquivo;
  for (const char* l : {"899-100 = CRT", "100-000 = b", "100-000 = B", "000-000 = x", "100-000 = b",
                        "4029-000 = 1", "403-000 = 2"}) {
    arquivo.Add(l);
  }
  EXPECT_EQ(arquivo.Conteudo(),
            (std::vector<AnsiString>{"000-000 = x", "100-000 = B", "100-000 = b", "4029-000 = 1",
                                     "403-000 = 2", "899-100 = CRT"}));
}

// Unlike Add, GravaInformacao works by key: a second write of 133-000 replaces its line, and an
// empty value removes the line.
TEST(TZuCliSiTefArquivo, WritingReplacesTheKeyAndAnEmptyValueRemovesIt) {
  TZuCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(133, 0, "123");
  arquivo.GravaInformacao(899, 1, "N");
  arquivo.GravaInformacao(133, 0, "456");
  EXPECT_EQ(arquivo.Conteudo(), (std::vector<AnsiString>{"133-000 = 456", "899-001 = N"}));
  EXPECT_EQ(arquivo.LeInformacao(133, 0).AsString(), "456");

  arquivo.GravaInformacao(133, 0, "");
  EXPECT_EQ(arquivo.Conteudo(), (std::vector<AnsiString>{"899-001 = N"}));
  arquivo.GravaInformacao("899-001", "");  // removing an absent key changes nothing
  arquivo.GravaInformacao("899-001", "");
  EXPECT_EQ(arquivo.Count(), 0);
}

// A missing key gives a line whose value is a single blank. That blank reads as integer 0, so
// callers cannot tell it from a stored zero by AsInteger alone.
TEST(TZuCliSiTefArquivo, AnAbsentKeyReadsAsASingleBlank) {
  TZuCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "7");
  TZuCliSiTefLinha& linha = arquivo.LeLinha(2, 0);
  EXPECT_EQ(linha.Linha(), "002-000 =  ");
  EXPECT_EQ(linha.Identificacao(), 2);
  EXPECT_EQ(arquivo.LeInformacao(2, 0).AsString(), " ");
  EXPECT_EQ(arquivo.LeInformacao(2, 0).AsInteger(), 0);
  EXPECT_EQ(arquivo.LeInformacao(1, 0).AsInteger(), 7);
  EXPECT_EQ(arquivo.Linha(0).Chave(), "001-000");
}

// Each line, the last one included, ends with CRLF in sorted order. Escape-like text such as
// "\x0A" and 8-bit bytes are written as they are.
TEST(TZuCliSiTefArquivo, WriteThenReadRestoresTheSameSortedLines) {
  PastaTemporaria pasta;
  TZuCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(899, 100, "CRT");
  arquivo.GravaInformacao(121, 0, "Comprovante\\x0Ad\\xE7");
  arquivo.GravaInformacao(1, 0, "\xe7\xe3o");  // 8-bit text stays as it is
  const std::string nome = pasta / "ZuCliSiTef_CliSiTef_001.tef";
  arquivo.GravarArquivo(nome, true);
  EXPECT_EQ(LeTudo(nome),
            "001-000 = \xe7\xe3o\r\n121-000 = Comprovante\\x0Ad\\xE7\r\n"
            "899-100 = CRT\r\n");

  TZuCliSiTefArquivo lido;
  // This key is absent from the file, so its disappearance shows that LeArquivo discards earlier
  // content rather than merging with it.
  lido.GravaInformacao(5, 0, "apagado pela leitura");
  lido.LeArquivo(nome);
  EXPECT_EQ(lido.Conteudo(), arquivo.Conteudo());

  arquivo.GravaInformacao(899, 100, "CNC");  // a second write replaces the whole file
  arquivo.GravarArquivo(nome, false);
  lido.LeArquivo(nome);
  EXPECT_EQ(lido.Conteudo(), arquivo.Conteudo());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pasta.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left beside the final one";
}

// CRLF, LF and a lone CR all end a line, and a last line without an ending is still read. The
// repeated "000-000 = ADM" is kept once, and the result is sorted.
TEST(TZuCliSiTefArquivo, ReadingSortsDropsRepeatedLinesAndAcceptsEveryLineEnd) {
  PastaTemporaria pasta;
  const std::string nome = pasta / "resp.txt";
  GravaTudo(nome, "999-999 = 0\r\n000-000 = ADM\n001-000 = 5\r000-000 = ADM\r\n009-000 = FF");
  TZuCliSiTefArquivo arquivo;
  arquivo.LeArquivo(nome);
  EXPECT_EQ(arquivo.Conteudo(), (std::vector<AnsiString>{"000-000 = ADM", "001-000 = 5",
                                                         "009-000 = FF", "999-999 = 0"}));
}

// Even a failed read clears the content. A folder given as the file name also throws.
TEST(TZuCliSiTefArquivo, ReadingAMissingOrUnreadableFileFails) {
  PastaTemporaria pasta;
  TZuCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "x");
  const std::string nome = pasta / "nao_existe.tef";
  try {
    arquivo.LeArquivo(nome);
    FAIL() << "a missing file must fail";
  } catch (const EZuCliSiTefArquivo& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo: \r\n" + nome + "\r\nnão encontrado");
  }
  EXPECT_EQ(arquivo.Count(), 0);
  EXPECT_THROW(arquivo.LeArquivo(pasta.path()), EZuCliSiTefArquivo) << "a folder is no file";
}

// A missing file and an empty name are both accepted with nothing to do. A folder that still has
// content cannot be removed and throws with its path.
TEST(ApagarArquivo, DeletesAndReportsAFileThatStays) {
  PastaTemporaria pasta;
  const std::string nome = pasta / "req.tmp";
  GravaTudo(nome, "x");
  ApagarArquivo(nome);
  EXPECT_FALSE(std::filesystem::exists(nome));
  EXPECT_NO_THROW(ApagarArquivo(nome));  // absent: nothing to do
  EXPECT_NO_THROW(ApagarArquivo(""));

  std::filesystem::create_directories(pasta / "pasta/dentro");
  try {
    ApagarArquivo(pasta / "pasta");
    FAIL() << "a folder with content cannot be deleted as a file";
  } catch (const EZuCliSiTefArquivo& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao apagar o arquivo:\r\n" + (pasta / "pasta"));
  }
}

}  // namespace
}  // namespace kestrom
