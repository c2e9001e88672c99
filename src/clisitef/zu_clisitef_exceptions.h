// Exceptions of the payment component. Each carries only its (UTF-8) message.
#pragma once

#include "platform/types.h"

namespace kestrom {

// Component and manager errors in general.
class EZuCliSiTefErro : public Exception {
 public:
  using Exception::Exception;
};

// The standard manager does not answer.
class EZuCliSiTefGPNaoResponde : public EZuCliSiTefErro {
 public:
  using EZuCliSiTefErro::EZuCliSiTefErro;
};

// An operation on a manager that is not initialised.
class EZuCliSiTefGPNaoInicializado : public EZuCliSiTefErro {
 public:
  using EZuCliSiTefErro::EZuCliSiTefErro;
};

// An invalid status file of the file-exchange protocol.
class EZuCliSiTefSTSInvalido : public EZuCliSiTefErro {
 public:
  using EZuCliSiTefErro::EZuCliSiTefErro;
};

// A file that cannot be deleted or read.
class EZuCliSiTefArquivo : public EZuCliSiTefErro {
 public:
  using EZuCliSiTefErro::EZuCliSiTefErro;
};

// Fiscal-printer failures: a wrong state letter, a callback that reports an error.
class EZuCliSiTefECF : public EZuCliSiTefErro {
 public:
  using EZuCliSiTefErro::EZuCliSiTefErro;
};

}  // namespace kestrom
