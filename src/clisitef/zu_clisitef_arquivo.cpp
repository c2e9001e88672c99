/*
 * Keeps a record's lines in a vector sorted by Antes, with each identical line held once, and
 * moves them to and from disk. Add places every line by binary search, and every path that fills
 * the list (LeArquivo, GravaInformacao) goes through it, which keeps the order that search needs.
 * Keys are found by a linear scan for their prefix. The reading calls fill the one shared fLinha
 * and return it, so each call overwrites what the last one returned.
 */
#include "clisitef/zu_clisitef_arquivo.h"

#include <algorithm>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_texto.h"
#include "platform/files.h"

namespace kestrom {
namespace {

// Only A to Z are folded; every other byte, accented 8-bit letters included, is left unchanged.
char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The list's order: text compared without regard to ASCII letter case; lines equal that way
// are ordered by their bytes, so identical lines are neighbours.
bool Antes(const AnsiString& a, const AnsiString& b) {
  const auto menor = [](char x, char y) {
    return static_cast<unsigned char>(Minuscula(x)) < static_cast<unsigned char>(Minuscula(y));
  };
  // Example: "abc" before "ABD" by the folded test alone; for "ABC" against "abc" neither folded
  // test holds, so byte order puts "ABC" (0x41) first.
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), menor)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), menor)) return false;
  return a < b;
}

}  // namespace

void ApagarArquivo(const std::string& NomeArquivo) {
  if (NomeArquivo.empty()) return;
  // Judged by the removal itself, not by looking again afterwards: the standard manager may
  // write its next file under the same name as soon as this one is gone.
  const FileResult removido = RemoveFile(NomeArquivo);
  // A file already gone counts as deleted, so deleting twice is no error.
  if (!removido.ok() && removido.status != FileResult::Status::kNotFound) {
    throw EZuCliSiTefArquivo("Erro ao apagar o arquivo:\r\n" + NomeArquivo);
  }
}

void TZuCliSiTefArquivo::Add(const AnsiString& Linha) {
  // lower_bound is only correct while fConteudo stays sorted by Antes; a line appended anywhere
  // else breaks later inserts.
  const auto it = std::lower_bound(fConteudo.begin(), fConteudo.end(), Linha, Antes);
  // Because Antes ends in byte order, an identical line can only sit at it, so this one check
  // drops duplicates; lines differing only in case are both kept.
  if (it == fConteudo.end() || *it != Linha) fConteudo.insert(it, Linha);
}

AnsiString TZuCliSiTefArquivo::Texto() const {
  AnsiString texto;
  for (const AnsiString& linha : fConteudo) {
    texto += linha;
    texto += "\r\n";
  }
  return texto;
}

void TZuCliSiTefArquivo::GravarArquivo(const std::string& NomeArquivo, bool DoFlushToDisk) const {
  try {
    WriteFileCrashSafe(NomeArquivo, Texto(), DoFlushToDisk);
  } catch (const Exception& e) {
    throw EZuCliSiTefArquivo("Erro ao gravar o arquivo:\r\n" + NomeArquivo + "\r\n" + e.what());
  }
}

void TZuCliSiTefArquivo::LeArquivo(const std::string& NomeArquivo) {
  // Cleared first, so a missing or unreadable file throws with the list empty.
  Clear();
  std::string conteudo;
  const FileResult lido = ReadWholeFile(NomeArquivo, conteudo);
  if (lido.status == FileResult::Status::kNotFound) {
    throw EZuCliSiTefArquivo("Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado");
  }
  if (!lido.ok()) {
    throw EZuCliSiTefArquivo("Erro ao ler o arquivo:\r\n" + NomeArquivo + "\r\n" + lido.error);
  }
  // The file's line order is not kept: lines are re-sorted and exact duplicates collapse.
  for (const std::string& linha : DivideLinhas(conteudo)) Add(linha);
}

void TZuCliSiTefArquivo::GravaInformacao(const AnsiString& Chave, const AnsiString& Informacao) {
  const AnsiString prefixo = Chave + kSeparadorLinha;
  const auto it = std::find_if(fConteudo.begin(), fConteudo.end(), [&](const AnsiString& l) {
    // The separator in the prefix stops a key from matching a longer key that starts with it.
    return l.compare(0, prefixo.size(), prefixo) == 0;
  });
  if (it != fConteudo.end()) fConteudo.erase(it);
  // Going through Add moves the new line to its sorted place rather than the removed line's spot.
  if (!Informacao.empty()) Add(prefixo + Informacao);
}

void TZuCliSiTefArquivo::GravaInformacao(int Identificacao, int Sequencia,
                                         const AnsiString& Informacao) {
  GravaInformacao(FormataChave(Identificacao, Sequencia), Informacao);
}

void TZuCliSiTefArquivo::GravaInformacao(int Identificacao, int Sequencia,
                                         const TZuCliSiTefInformacao& Informacao) {
  GravaInformacao(FormataChave(Identificacao, Sequencia), Informacao.AsString());
}

TZuCliSiTefLinha& TZuCliSiTefArquivo::LeLinha(int Identificacao, int Sequencia) {
  const AnsiString prefixo = FormataChave(Identificacao, Sequencia) + kSeparadorLinha;
  const auto it = std::find_if(fConteudo.begin(), fConteudo.end(), [&](const AnsiString& l) {
    return l.compare(0, prefixo.size(), prefixo) == 0;
  });
  // An absent key still gives a key/value line, with a single blank as value.
  fLinha.SetLinha(it != fConteudo.end() ? *it : prefixo + " ");
  return fLinha;
}

TZuCliSiTefInformacao& TZuCliSiTefArquivo::LeInformacao(int Identificacao, int Sequencia) {
  return LeLinha(Identificacao, Sequencia).Informacao();
}

TZuCliSiTefLinha& TZuCliSiTefArquivo::Linha(int Index) {
  // at throws std::out_of_range for any Index outside 0 to Count()-1; a negative one becomes a
  // huge size_t.
  fLinha.SetLinha(fConteudo.at(Index));
  return fLinha;
}

}  // namespace kestrom
