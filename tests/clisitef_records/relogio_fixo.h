// A fixed clock installed for the length of a test.
#pragma once

#include <memory>

#include "platform/datetime.h"

namespace kestrom {

class ComRelogio {
 public:
  explicit ComRelogio(TDateTime agora) { SetClock(std::make_shared<Fixo>(agora)); }
  ~ComRelogio() { SetClock(nullptr); }
  ComRelogio(const ComRelogio&) = delete;
  ComRelogio& operator=(const ComRelogio&) = delete;

 private:
  class Fixo : public Clock {
   public:
    explicit Fixo(TDateTime agora) : agora_(agora) {}
    TDateTime Now() const override { return agora_; }

   private:
    TDateTime agora_;
  };
};

}  // namespace kestrom
