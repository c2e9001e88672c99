#include "controller/token_key.h"

namespace kestrom {

std::string TokenKey(const IniFile& ini) {
  std::string key = ini.ReadString("sitef", "token_key", "");
  return key.empty() ? std::string(kSharedTokenKey) : key;
}

}  // namespace kestrom
