#include "clisitef/clisitef_library.h"

#include <dlfcn.h>

#include <map>

#include "platform/text.h"

namespace kestrom {
namespace {

class DlopenLoader final : public LibraryLoader {
 public:
  ~DlopenLoader() override { CloseAll(); }

  void* Find(const std::string& path, const char* name) override {
    void* handle = Open(path);
    dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) {
      const char* reason = dlerror();
      throw Exception(reason != nullptr ? reason : std::string(name) + ": null address");
    }
    return address;
  }

  void CloseAll() override {
    for (auto& [path, handle] : handles_) dlclose(handle);
    handles_.clear();
  }

 private:
  void* Open(const std::string& path) {
    auto found = handles_.find(path);
    if (found != handles_.end()) return found->second;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      throw Exception(reason != nullptr ? reason : path + ": cannot be opened");
    }
    handles_.emplace(path, handle);
    return handle;
  }

  // Every library opened, by the path it was opened with.
  std::map<std::string, void*> handles_;
};

}  // namespace

std::unique_ptr<LibraryLoader> MakeDlopenLoader() { return std::make_unique<DlopenLoader>(); }

std::string CliSiTefLibrary::LibraryPath(const std::string& path_dll) {
  std::string path = Trim(path_dll);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(kFileName);
}

CliSiTefLibrary::CliSiTefLibrary(std::unique_ptr<LibraryLoader> loader)
    : loader_(std::move(loader)) {}

CliSiTefLibrary::~CliSiTefLibrary() { Unload(); }

template <typename Fn>
void CliSiTefLibrary::Resolve(const std::string& library_path, const char* name, Fn& slot) {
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
  entry_points_ = {};
  loader_->CloseAll();
}

}  // namespace kestrom
