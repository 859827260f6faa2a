#include "tests/platform/images/AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largestRequest{0};

}  // namespace

// Kept in their own file so they are never inlined next to the allocations they serve.
void* operator new(std::size_t size) {
  std::size_t seen = largestRequest.load();
  while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace image_tests {

void AllocationWatch::reset() {
  largestRequest = 0;
}

std::size_t AllocationWatch::largest() {
  return largestRequest.load();
}

}  // namespace image_tests
