#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/ClipItem.h"

namespace store {

// The first `count` clips that sorting every clip offered would give (latest `createdAt` first,
// the earlier offered first among equals), kept while the clips are offered one at a time in file
// order, without holding the others.
class NewestClips {
 public:
  explicit NewestClips(std::size_t count) : count_(count) {}

  void offer(const ClipItem& item);
  // The same for a clip of moment `createdAt` that is only made, by `make` (a pointer to it, or
  // null when it cannot be), if it is kept: most clips of a long history are not. False when
  // `make` failed.
  template <typename Make>
  bool offer(double createdAt, Make&& make) {
    if (!keeps(createdAt)) {
      ++offered_;
      return true;
    }
    const ClipItem* item = make();
    if (!item) return false;
    offer(*item);
    return true;
  }
  // The clips kept, in that order.
  std::vector<ClipItem> take() &&;

 private:
  struct Kept {
    ClipItem item;
    std::uint64_t order;  // when it was offered
  };
  static bool before(const Kept& a, const Kept& b);
  // Offered now, a clip of this moment would be kept.
  bool keeps(double createdAt) const;

  std::size_t count_;
  std::uint64_t offered_ = 0;
  // Sorted, the first clip first.
  std::vector<Kept> kept_;
};

}  // namespace store
