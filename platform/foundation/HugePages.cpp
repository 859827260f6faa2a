#include "platform/foundation/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {
namespace {

// The transparent huge page size of x86-64 and of most arm64 kernels. Elsewhere the advice only
// covers less of the buffer.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Below this a buffer holds at most one whole huge page: not worth splitting its mapping for.
constexpr std::size_t kWorthAdvising = 4 * kHugePage;

}  // namespace

void adviseHugePages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (data == nullptr || bytes < kWorthAdvising) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end <= first) return;
  // A refusal (no transparent huge pages, or disabled) leaves ordinary pages: nothing to report.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace platform
