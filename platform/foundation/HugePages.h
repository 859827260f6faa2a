#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Buffers of many megabytes that a fresh process fills once (a screenshot's pixels) cost a page
// fault for every 4 KiB they touch, and on a kernel that hands out transparent huge pages only on
// request those faults are most of the work. Asking for huge pages turns thousands of faults into a
// few. The request is advice: refused or unsupported, the memory is ordinary memory, so nothing
// depends on it but the speed.
class HugePages {
 public:
  static constexpr std::size_t kHugePageSize = std::size_t(2) << 20;

  // Advises huge pages for the whole huge pages inside [data, data + size), before they are first
  // touched; smaller spans are left alone.
  static void advise(void* data, std::size_t size);

  // `size` zero bytes in memory advised before its first touch.
  static std::vector<std::uint8_t> zeroedBytes(std::size_t size);
};

}  // namespace platform
