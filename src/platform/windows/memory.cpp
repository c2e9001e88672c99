#include "platform/memory.h"

#include <malloc.h>

namespace kestrom {

// The Windows heap gives large blocks their own virtual allocation already.
void ReturnLargeBlocksWhenFreed() {}

void ReturnFreeMemory() { _heapmin(); }

}  // namespace kestrom
