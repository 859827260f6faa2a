#pragma once

#include <cstddef>

namespace image_tests {

// Watches the sizes passed to operator new in the program that links AllocationWatch.cpp (which
// replaces the global operator new and delete), so a test can tell that code never asked for a
// huge block.
class AllocationWatch {
 public:
  static void reset();
  // The largest single request since the last reset.
  static std::size_t largest();
};

}  // namespace image_tests
