/*
 * Wraps dlopen, dlsym and dlclose. A failure throws with dlerror's text, or with a message of its
 * own when dlerror gives none.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/types.h"

namespace kestrom {

DynamicLibrary::DynamicLibrary(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw Exception(reason != nullptr ? reason : path + ": cannot be opened");
  }
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Find(const char* name) const {
  // Clears any earlier error, so the dlerror after dlsym reports only this lookup.
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    const char* reason = dlerror();
    throw Exception(reason != nullptr ? reason : std::string(name) + ": null address");
  }
  return address;
}

}  // namespace kestrom
