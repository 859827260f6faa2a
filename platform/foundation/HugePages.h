#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Buffers of many megabytes that a fresh process fills once (an index of 100,000 clips, its
// decoded records, a screenshot's pixels) cost a page fault for every 4 KiB they touch, and on a
// kernel that hands out transparent huge pages only on request those faults cost more than the
// work done in the buffer. Asking for huge pages before the first touch turns thousands of faults
// into a few. The request is advice: refused or unsupported, the memory is ordinary memory, so
// nothing depends on it but the speed.
class HugePages {
 public:
  // Advises huge pages for the buffer at `data`, before it is first touched; buffers too small to
  // hold several whole huge pages are left alone.
  static void advise(void* data, std::size_t size);

  // For a short-lived process that fills large buffers it does not allocate itself (a codec's own
  // row buffers, a parser's): buffers under 32 MB (glibc's ceiling) come from the heap, which
  // grows once by `heapBytes`, advised for huge pages as a whole, and keeps what is freed for the
  // next buffer. Costs nothing until memory is touched; a process that must give memory back
  // calls none of it.
  static void adviseHeap(std::size_t heapBytes);

  // `size` zero bytes in memory advised before its first touch.
  static std::vector<std::uint8_t> zeroedBytes(std::size_t size);
};

}  // namespace platform
