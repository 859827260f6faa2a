#include "platform/foundation/HugePages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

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

void HugePages::adviseHeap(std::size_t heapBytes) {
  // glibc's allocator maps each buffer over its threshold on its own, in 4 KiB pages, and unmaps
  // it when freed; under a fixed threshold it carves such buffers from the heap instead, and with
  // the trim threshold above the heap's size it keeps the heap's top rather than giving it back.
  constexpr std::size_t kLargestFromHeap = std::size_t{32} << 20;  // glibc's ceiling
  if (::mallopt(M_MMAP_THRESHOLD, int(kLargestFromHeap)) == 0) return;
  ::mallopt(M_TRIM_THRESHOLD, int(std::min<std::size_t>(2 * heapBytes, std::size_t{1} << 30)));
  // The heap grows once by the whole size (the top pad), and that stretch is advised; nothing in
  // it is touched yet.
  ::mallopt(M_TOP_PAD, int(std::min<std::size_t>(heapBytes, std::size_t{1} << 30)));
  auto* const before = static_cast<char*>(::sbrk(0));
  void* block = std::malloc(kHugePage);
  auto* const after = static_cast<char*>(::sbrk(0));
  if (block != nullptr && after > before) advise(before, std::size_t(after - before));
  std::free(block);
}

std::vector<std::uint8_t> HugePages::zeroedBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  advise(bytes.data(), size);
  bytes.resize(size);
  return bytes;
}

}  // namespace platform
