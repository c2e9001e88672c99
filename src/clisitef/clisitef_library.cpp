/*
 * Resolves the CliSiTef entry points through a LibraryLoader. Load asks Resolve for each of the
 * eleven names in slot order. Resolve goes to the loader only for empty slots and turns the
 * loader's Exception into CliSiTefLoadError. Unload empties the table before the loader closes its
 * libraries. The system loader keeps one open DynamicLibrary per path string, so repeated lookups
 * in the same path open it once.
 */
#include "clisitef/clisitef_library.h"

#include <map>

#include "platform/paths.h"
#include "platform/text.h"

namespace kestrom {
namespace {

class SystemLoader final : public LibraryLoader {
 public:
  void* Find(const std::string& path, const char* name) override { return Open(path).Find(name); }

  void CloseAll() override { libraries_.clear(); }

 private:
  const DynamicLibrary& Open(const std::string& path) {
    // The map is keyed by the exact path text, so two spellings of the same file give two entries.
    auto found = libraries_.find(path);
    if (found == libraries_.end()) {
      found = libraries_.emplace(path, std::make_unique<DynamicLibrary>(path)).first;
    }
    return *found->second;
  }

  // Every library opened, by the path it was opened with.
  std::map<std::string, std::unique_ptr<DynamicLibrary>> libraries_;
};

}  // namespace

std::unique_ptr<LibraryLoader> MakeSystemLoader() { return std::make_unique<SystemLoader>(); }

std::string CliSiTefLibrary::LibraryPath(const std::string& path_dll) {
  return IncludeTrailingPathDelimiter(Trim(path_dll)) + std::string(kFileName);
}

CliSiTefLibrary::CliSiTefLibrary(std::unique_ptr<LibraryLoader> loader)
    : loader_(std::move(loader)) {}

CliSiTefLibrary::~CliSiTefLibrary() { Unload(); }

template <typename Fn>
void CliSiTefLibrary::Resolve(const std::string& library_path, const char* name, Fn& slot) {
  // A filled slot is never looked up again, so a retry reaches the loader only for the names still
  // missing.
  if (slot != nullptr) return;
  try {
    slot = reinterpret_cast<Fn>(loader_->Find(library_path, name));
  } catch (const Exception& failure) {
    throw CliSiTefLoadError(
        std::string("Erro ao carregar a função:") + name + " de: " + std::string(kFileName),
        failure.what());
  }
}

void CliSiTefLibrary::Load(const std::string& library_path) {
  CliSiTefEntryPoints& e = entry_points_;
  Resolve(library_path, "ConfiguraIntSiTefInterativoEx", e.ConfiguraIntSiTefInterativoEx);
  Resolve(library_path, "IniciaFuncaoSiTefInterativo", e.IniciaFuncaoSiTefInterativo);
  Resolve(library_path, "LeTrilha3", e.LeTrilha3);
  Resolve(library_path, "LeCartaoSeguro", e.LeCartaoSeguro);
  Resolve(library_path, "LeCartaoDiretoSeguro", e.LeCartaoDiretoSeguro);
  Resolve(library_path, "LeCartaoDiretoEx", e.LeCartaoDiretoEx);
  Resolve(library_path, "ContinuaFuncaoSiTefInterativo", e.ContinuaFuncaoSiTefInterativo);
  Resolve(library_path, "FinalizaTransacaoSiTefInterativo", e.FinalizaTransacaoSiTefInterativo);
  Resolve(library_path, "EscreveMensagemPermanentePinPad", e.EscreveMensagemPermanentePinPad);
  Resolve(library_path, "ObtemQuantidadeTransacoesPendentes", e.ObtemQuantidadeTransacoesPendentes);
  Resolve(library_path, "VerificaPresencaPinPad", e.VerificaPresencaPinPad);
}

void CliSiTefLibrary::Unload() {
  // Slots are emptied first, so none keeps an address into a library that CloseAll has closed.
  entry_points_ = {};
  loader_->CloseAll();
}

}  // namespace kestrom
