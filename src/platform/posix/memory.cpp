#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kestrom {

// glibc raises its mapping threshold to the size of each mapped block freed (up to 32 MiB), so
// after one large message the next ones come from the heap and stay there once freed. A fixed
// threshold turns that off.
void ReturnLargeBlocksWhenFreed() {
  constexpr int kMapThresholdBytes = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
}

void ReturnFreeMemory() { malloc_trim(0); }

namespace {

// Applies `advice` to the whole pages inside [data, data + size).
void AdviseWholePages(void* data, size_t size, int advice) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, advice);
}

}  // namespace

void DiscardPages(void* data, size_t size) { AdviseWholePages(data, size, MADV_DONTNEED); }

void PreferLargePages(void* data, size_t size) { AdviseWholePages(data, size, MADV_HUGEPAGE); }

}  // namespace kestrom
