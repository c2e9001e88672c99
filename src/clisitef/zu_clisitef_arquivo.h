// The key/value content of a record and its line file.
#pragma once

#include <string>
#include <vector>

#include "clisitef/zu_clisitef_informacao.h"
#include "clisitef/zu_clisitef_linha.h"
#include "platform/types.h"

namespace kestrom {

// Deletes `NomeArquivo` when it exists (an empty name is skipped). Throws EZuCliSiTefArquivo
// "Erro ao apagar o arquivo:\r\n" + path when it exists and cannot be removed.
void ApagarArquivo(const std::string& NomeArquivo);

// Lines of 8-bit text kept sorted by their text, compared without regard to letter case, each
// identical line held once. A key normally occurs once: GravaInformacao replaces it.
// The reading operations fill one reusable line object and return it; each reading call
// overwrites what the previous one returned. Used by one thread at a time.
class TZuCliSiTefArquivo {
 public:
  const std::vector<AnsiString>& Conteudo() const { return fConteudo; }
  int Count() const { return static_cast<int>(fConteudo.size()); }
  void Clear() { fConteudo.clear(); }

  // Inserts `Linha` at its sorted place unless an identical line is held already.
  void Add(const AnsiString& Linha);
  // All lines, each followed by CR LF: what GravarArquivo writes.
  AnsiString Texto() const;

  // Replaces the file with all lines, each followed by CR LF. The content goes to a temporary
  // file in the same folder that is then renamed over `NomeArquivo`, so the final name always
  // holds a whole file, the old one or the new one. With DoFlushToDisk the data are flushed to
  // disk before the rename and the folder after it, so the new file survives a crash.
  // Throws EZuCliSiTefArquivo with the cause when the file cannot be written; the file under
  // the final name is then left as it was and no temporary file remains.
  void GravarArquivo(const std::string& NomeArquivo, bool DoFlushToDisk) const;
  // Empties the list and reads every line of the file (lines end in CR LF, LF or CR).
  // Throws EZuCliSiTefArquivo "Arquivo: \r\n" + name + "\r\n" + "não encontrado" when the file
  // does not exist, and EZuCliSiTefArquivo with the cause when it cannot be read.
  void LeArquivo(const std::string& NomeArquivo);

  // Removes the first line that begins with Chave + " = "; then, when `Informacao` is not
  // empty, adds Chave + " = " + Informacao. An empty value therefore removes the key.
  void GravaInformacao(const AnsiString& Chave, const AnsiString& Informacao);
  void GravaInformacao(int Identificacao, int Sequencia, const AnsiString& Informacao);
  void GravaInformacao(int Identificacao, int Sequencia, const TZuCliSiTefInformacao& Informacao);

  // The first line of that key; an absent key reads as the key with a single blank as value.
  TZuCliSiTefLinha& LeLinha(int Identificacao, int Sequencia);
  // The value holder of LeLinha's line.
  TZuCliSiTefInformacao& LeInformacao(int Identificacao, int Sequencia);
  // The line at position `Index` (0 <= Index < Count()).
  TZuCliSiTefLinha& Linha(int Index);

 private:
  std::vector<AnsiString> fConteudo;
  TZuCliSiTefLinha fLinha;
};

}  // namespace kestrom
