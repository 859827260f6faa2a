#include "platform/foundation/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// The transparent huge page size of x86-64 and of most arm64 kernels.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a buffer holds at most one whole huge page: not worth splitting its mapping for.
constexpr std::size_t kWorthAdvising = 4 * kHugePage;

}  // namespace

void HugePages::advise(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  if (data == nullptr || size < kWorthAdvising) return;
  static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Every page the buffer touches: the kernel puts huge pages wherever a whole aligned one falls
  // inside the advised part of the mapping. Large allocations are mappings of their own that
  // start on a huge page boundary, their first bytes being the allocator's header, so advising
  // from the buffer's first page, not its first huge page boundary, covers its start too.
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = start & ~(pageSize - 1);
  const std::uintptr_t end = (start + size + pageSize - 1) & ~(pageSize - 1);
  // A refusal (no transparent huge pages, or disabled) leaves ordinary pages: nothing to report.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::vector<std::uint8_t> HugePages::zeroedBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  advise(bytes.data(), size);
  bytes.resize(size);
  return bytes;
}

}  // namespace platform
