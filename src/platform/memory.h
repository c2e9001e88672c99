// Handing freed memory back to the system, so that one large message does not leave the process
// holding its size for good.
#pragma once

namespace kestrom {

// Makes the allocator give every large block (a message's payload, its text) its own mapping,
// returned to the system when it is freed, whatever sizes were freed before. Call once, before
// the connection threads start; later calls change nothing.
void ReturnLargeBlocksWhenFreed();

// Returns the free memory the allocator still holds to the system, where it can; for after a
// large message. Any thread; it takes the allocator's locks, so it is kept off the path of small
// messages.
void ReturnFreeMemory();

}  // namespace kestrom
