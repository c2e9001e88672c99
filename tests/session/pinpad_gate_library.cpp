// A CliSiTef library for tests that forwards every entry point to the simulator library and can
// hold the PIN-pad query: while the environment variable KESTROM_TEST_PINPAD_GATE names a
// folder, VerificaPresencaPinPad first writes one byte to the FIFO "entered" in it, then waits
// for one byte on the FIFO "release", and only then asks the simulator.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#define CLISITEF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The simulator's entry point `name`, typed as the caller's signature.
template <typename Fn>
Fn Simulator(const char* name) {
  static void* const library = dlopen(KESTROM_SIMULATOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::abort();
  void* const address = dlsym(library, name);
  if (address == nullptr) std::abort();
  return reinterpret_cast<Fn>(address);
}

#define FORWARD(name, ...) Simulator<decltype(&name)>(#name)(__VA_ARGS__)

// Writes or reads one byte through the FIFO `path`, waiting for the other end.
void Pass(const std::string& path, int mode) {
  const int fd = open(path.c_str(), mode);
  if (fd < 0) std::abort();
  char byte = 1;
  const ssize_t done = mode == O_WRONLY ? write(fd, &byte, 1) : read(fd, &byte, 1);
  close(fd);
  if (done != 1) std::abort();
}

}  // namespace

CLISITEF_EXPORT int32_t ConfiguraIntSiTefInterativoEx(const char* ip, const char* store,
                                                      const char* terminal, int32_t reserved,
                                                      const char* params) {
  return FORWARD(ConfiguraIntSiTefInterativoEx, ip, store, terminal, reserved, params);
}

CLISITEF_EXPORT int32_t IniciaFuncaoSiTefInterativo(int32_t function, const char* value,
                                                    const char* document, const char* date,
                                                    const char* time, const char* op,
                                                    const char* restrictions) {
  return FORWARD(IniciaFuncaoSiTefInterativo, function, value, document, date, time, op,
                 restrictions);
}

CLISITEF_EXPORT int32_t ContinuaFuncaoSiTefInterativo(int32_t* command, int32_t* field,
                                                      int16_t* min, int16_t* max, char* buffer,
                                                      int32_t size, int32_t continua) {
  return FORWARD(ContinuaFuncaoSiTefInterativo, command, field, min, max, buffer, size, continua);
}

CLISITEF_EXPORT void FinalizaTransacaoSiTefInterativo(int32_t confirm, const char* document,
                                                      const char* date, const char* time) {
  FORWARD(FinalizaTransacaoSiTefInterativo, confirm, document, date, time);
}

CLISITEF_EXPORT int32_t EscreveMensagemPermanentePinPad(const char* message) {
  return FORWARD(EscreveMensagemPermanentePinPad, message);
}

CLISITEF_EXPORT int32_t ObtemQuantidadeTransacoesPendentes(const char* date, const char* document) {
  return FORWARD(ObtemQuantidadeTransacoesPendentes, date, document);
}

CLISITEF_EXPORT int32_t VerificaPresencaPinPad() {
  if (const char* gate = std::getenv("KESTROM_TEST_PINPAD_GATE")) {
    Pass(std::string(gate) + "/entered", O_WRONLY);
    Pass(std::string(gate) + "/release", O_RDONLY);
  }
  return FORWARD(VerificaPresencaPinPad);
}

CLISITEF_EXPORT int32_t LeTrilha3(char* area) { return FORWARD(LeTrilha3, area); }

CLISITEF_EXPORT int32_t LeCartaoDiretoEx(char* a25, char* a129, char* b129, int16_t number,
                                         int32_t zero) {
  return FORWARD(LeCartaoDiretoEx, a25, a129, b129, number, zero);
}

CLISITEF_EXPORT int32_t LeCartaoSeguro() { return FORWARD(LeCartaoSeguro); }

CLISITEF_EXPORT int32_t LeCartaoDiretoSeguro() { return FORWARD(LeCartaoDiretoSeguro); }
