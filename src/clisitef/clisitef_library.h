// The CliSiTef library "CliSiTef32I.dll": its entry points and how they are found.
//
// Threads: used only by the thread that runs the payment component (one at a time); no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dynamic_library.h"
#include "platform/types.h"

namespace kestrom {

// C signatures of the entry points, in the library's calling convention (stdcall on 32-bit
// Windows). Texts are NUL-terminated code page 1252.
using ConfiguraIntSiTefInterativoExFn =
    int32_t(KESTROM_STDCALL*)(const char* endereco_ip, const char* loja, const char* terminal,
                              int32_t reservado, const char* parametros_adicionais);
using IniciaFuncaoSiTefInterativoFn = int32_t(KESTROM_STDCALL*)(int32_t funcao, const char* valor,
                                                                const char* documento,
                                                                const char* data, const char* hora,
                                                                const char* operador,
                                                                const char* restricoes);
using LeTrilha3Fn = int32_t(KESTROM_STDCALL*)(char* area);
// Resolved only, never called: the argument list does not matter here.
using LeCartaoSeguroFn = int32_t(KESTROM_STDCALL*)();
using LeCartaoDiretoSeguroFn = int32_t(KESTROM_STDCALL*)();
using LeCartaoDiretoExFn = int32_t(KESTROM_STDCALL*)(char* area25, char* area129a, char* area129b,
                                                     int16_t numero, int32_t zero);
using ContinuaFuncaoSiTefInterativoFn = int32_t(KESTROM_STDCALL*)(
    int32_t* proximo_comando, int32_t* tipo_campo, int16_t* tamanho_minimo, int16_t* tamanho_maximo,
    char* buffer, int32_t tamanho_buffer, int32_t continua);
using FinalizaTransacaoSiTefInterativoFn = void(KESTROM_STDCALL*)(int32_t confirma,
                                                                  const char* documento,
                                                                  const char* data,
                                                                  const char* hora);
using EscreveMensagemPermanentePinPadFn = int32_t(KESTROM_STDCALL*)(const char* mensagem);
using ObtemQuantidadeTransacoesPendentesFn = int32_t(KESTROM_STDCALL*)(const char* data,
                                                                       const char* documento);
using VerificaPresencaPinPadFn = int32_t(KESTROM_STDCALL*)();

// The eleven entry-point slots, in the order they are resolved. An empty slot is nullptr.
struct CliSiTefEntryPoints {
  ConfiguraIntSiTefInterativoExFn ConfiguraIntSiTefInterativoEx = nullptr;
  IniciaFuncaoSiTefInterativoFn IniciaFuncaoSiTefInterativo = nullptr;
  LeTrilha3Fn LeTrilha3 = nullptr;
  LeCartaoSeguroFn LeCartaoSeguro = nullptr;
  LeCartaoDiretoSeguroFn LeCartaoDiretoSeguro = nullptr;
  LeCartaoDiretoExFn LeCartaoDiretoEx = nullptr;
  ContinuaFuncaoSiTefInterativoFn ContinuaFuncaoSiTefInterativo = nullptr;
  FinalizaTransacaoSiTefInterativoFn FinalizaTransacaoSiTefInterativo = nullptr;
  EscreveMensagemPermanentePinPadFn EscreveMensagemPermanentePinPad = nullptr;
  ObtemQuantidadeTransacoesPendentesFn ObtemQuantidadeTransacoesPendentes = nullptr;
  VerificaPresencaPinPadFn VerificaPresencaPinPad = nullptr;
};

// Opens shared libraries and finds their exported names: the binding's one contact with the
// platform's dynamic loader.
class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // The address of `name` in the library at `path`. The library is opened the first time a
  // path is asked for and stays open until CloseAll. Throws Exception carrying the loader's
  // reason when the library cannot be opened or does not export `name`.
  virtual void* Find(const std::string& path, const char* name) = 0;
  // Closes every library opened by Find; the addresses it returned become invalid.
  virtual void CloseAll() = 0;
};

// The platform's loader (DynamicLibrary): dlopen and dlsym on POSIX, LoadLibraryW and
// GetProcAddress on Windows. Find's reason is the system's own text.
std::unique_ptr<LibraryLoader> MakeSystemLoader();

// Failure to resolve an entry point. what() is the fixed text that names the entry point;
// Cause() is the loader's own reason (the system's text).
class CliSiTefLoadError : public Exception {
 public:
  CliSiTefLoadError(const std::string& message, std::string cause)
      : Exception(message), cause_(std::move(cause)) {}
  const std::string& Cause() const { return cause_; }

 private:
  std::string cause_;
};

// The entry-point table of CliSiTef and the libraries it was resolved from.
class CliSiTefLibrary {
 public:
  static constexpr std::string_view kFileName = "CliSiTef32I.dll";

  // Path of the library in the folder `path_dll`: the trimmed folder, the platform's path
  // delimiter when it is not empty and lacks one, then kFileName. An empty folder gives the bare
  // file name, which the platform's library search order resolves.
  static std::string LibraryPath(const std::string& path_dll);

  explicit CliSiTefLibrary(std::unique_ptr<LibraryLoader> loader = MakeSystemLoader());
  ~CliSiTefLibrary();
  CliSiTefLibrary(const CliSiTefLibrary&) = delete;
  CliSiTefLibrary& operator=(const CliSiTefLibrary&) = delete;

  // Fills, in slot order, every empty slot from the library at `library_path`; filled slots are
  // kept, so a retry after a partial failure resolves only the missing names. At the first name
  // that cannot be resolved throws CliSiTefLoadError with the text "Erro ao carregar a função:"
  // + name + " de: CliSiTef32I.dll"; that slot stays empty, the ones before stay filled.
  void Load(const std::string& library_path);
  // Empties every slot and closes every library the slots were resolved from.
  void Unload();

  const CliSiTefEntryPoints& EntryPoints() const { return entry_points_; }

 private:
  template <typename Fn>
  void Resolve(const std::string& library_path, const char* name, Fn& slot);

  std::unique_ptr<LibraryLoader> loader_;
  CliSiTefEntryPoints entry_points_;
};

}  // namespace kestrom
