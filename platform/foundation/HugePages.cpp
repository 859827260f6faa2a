#include "platform/foundation/HugePages.h"

#include <sys/mman.h>

namespace platform {

void HugePages::advise(void* data, std::size_t size) {
  if (size < kHugePageSize) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePageSize - 1);
  if (end <= first) return;
  // Failure is harmless: the pages stay ordinary pages.
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::vector<std::uint8_t> HugePages::zeroedBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  advise(bytes.data(), size);
  bytes.resize(size);
  return bytes;
}

}  // namespace platform
