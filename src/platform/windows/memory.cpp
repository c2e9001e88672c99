#include "platform/memory.h"

#include <malloc.h>

namespace kestrom {

// The Windows heap gives large blocks their own virtual allocation already.
void ReturnLargeBlocksWhenFreed() {}

void ReturnFreeMemory() { _heapmin(); }

// Heap blocks cannot give single pages back; the whole block goes when it is freed.
void DiscardPages(void*, size_t) {}

// The heap chooses its pages; large pages need a privilege a service should not ask for.
void PreferLargePages(void*, size_t) {}

}  // namespace kestrom
