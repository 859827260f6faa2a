#pragma once

#include <cstddef>

namespace device {

// What the process's allocator keeps of the memory it was given back. glibc's malloc, left to
// itself, raises the size from which it maps a block apart each time such a block is freed (up to
// 32 MiB), so after the first few the server's 20 MiB bodies come from its per-thread arenas,
// whose freed space it keeps: a burst of uploads left the server over a gigabyte larger for good.
class HeapMemory {
 public:
  // Blocks from this size up are always mapped apart and unmapped when freed. A body, a picture
  // or a pasteboard's copy is far larger; the allocations of everyday requests are far smaller
  // and stay in the arenas, where they are quick.
  static constexpr std::size_t kMappedFrom = 256 * 1024;

  // Fixes the size above (for the whole process; once is enough, more is harmless).
  static void mapLargeBlocksApart();
  // Hands the free pages of every arena back to the system, as after a large body is freed,
  // which leaves its decoder's and copies' smaller blocks scattered there.
  static void giveBackFreed();
};

}  // namespace device
