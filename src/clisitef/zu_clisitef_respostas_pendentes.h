// The approved responses not yet confirmed or undone.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "clisitef/zu_clisitef_resp.h"

namespace kestrom {

// An owning list of responses, in the order they were added. Used by the component's one
// calling thread; no lock.
class TZuCliSiTefRespostasPendentes {
 public:
  int Count() const { return static_cast<int>(fItens.size()); }
  // The response at `Index`, 0 <= Index < Count().
  TZuCliSiTefResp& operator[](int Index) const { return *fItens.at(Index); }
  // Takes `Resp` over and appends it.
  void Add(std::unique_ptr<TZuCliSiTefResp> Resp) { fItens.push_back(std::move(Resp)); }
  // Frees every response.
  void Clear() { fItens.clear(); }

 private:
  std::vector<std::unique_ptr<TZuCliSiTefResp>> fItens;
};

}  // namespace kestrom
