#include "platform/foundation/LongRunningHeap.h"

#include <malloc.h>

namespace platform {

void LongRunningHeap::giveBackLargeBuffers() {
  // Setting the threshold also stops glibc from moving it.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kThreshold));
}

void LongRunningHeap::giveBackFreed() { ::malloc_trim(0); }

}  // namespace platform
