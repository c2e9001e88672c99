// Handing freed memory back to the system, so that one large message does not leave the process
// holding its size for good.
#pragma once

#include <cstddef>

namespace kestrom {

// Makes the allocator give every large block (a message's payload, its text) its own mapping,
// returned to the system when it is freed, whatever sizes were freed before. Call once, before
// the connection threads start; later calls change nothing.
void ReturnLargeBlocksWhenFreed();

// Returns the free memory the allocator still holds to the system, where it can; for after a
// large message. Any thread; it takes the allocator's locks, so it is kept off the path of small
// messages.
void ReturnFreeMemory();

// Tells the system that the contents of the whole pages inside [data, data + size), memory this
// process allocated and still owns, are no longer needed: it may take them back at once. The
// memory stays allocated and usable; what it then reads is unspecified (zeros, or the old
// contents where the system keeps them). For a large buffer that has been read once and is about
// to be freed.
void DiscardPages(void* data, size_t size);

// Asks the system to back the whole pages inside [data, data + size), memory this process
// allocated and has not written yet, with large pages where it can: a large buffer then takes a
// few page faults instead of one per page. A hint; nothing changes where it is not supported.
void PreferLargePages(void* data, size_t size);

}  // namespace kestrom
