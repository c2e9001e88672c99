/*
 * Picks the token key: the configured sitef/token_key when it is not empty, otherwise the built-in
 * shared key; HasOwnTokenKey tells which of the two applies.
 */
#include "controller/token_key.h"

namespace kestrom {

namespace {

std::string OwnTokenKey(const IniFile& ini) { return ini.ReadString("sitef", "token_key", ""); }

}  // namespace

std::string TokenKey(const IniFile& ini) {
  std::string key = OwnTokenKey(ini);
  return key.empty() ? std::string(kSharedTokenKey) : key;
}

bool HasOwnTokenKey(const IniFile& ini) { return !OwnTokenKey(ini).empty(); }

}  // namespace kestrom
