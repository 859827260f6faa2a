/*
 * Sets glibc malloc's process-wide mapping threshold and trims its heap without keeping padding.
 */
#include "device/serve/HeapMemory.h"

#include <malloc.h>

namespace device {

void HeapMemory::mapLargeBlocksApart() {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedFrom));
}

void HeapMemory::giveBackFreed() {
  ::malloc_trim(0);
}

}  // namespace device
