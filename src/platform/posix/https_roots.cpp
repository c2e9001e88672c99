/*
 * Always answers false on this platform.
 */
#include "platform/https_roots.h"

namespace kestrom {

bool HttpClientUsesNativeRoots() { return false; }

}  // namespace kestrom
