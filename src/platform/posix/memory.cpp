#include "platform/memory.h"

#include <malloc.h>

namespace kestrom {

// glibc raises its mapping threshold to the size of each mapped block freed (up to 32 MiB), so
// after one large message the next ones come from the heap and stay there once freed. A fixed
// threshold turns that off.
void ReturnLargeBlocksWhenFreed() {
  constexpr int kMapThresholdBytes = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
}

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace kestrom
