#include "store/NewestClips.h"

#include <algorithm>

namespace store {

bool NewestClips::before(const Kept& a, const Kept& b) {
  if (a.item.createdAt.sinceReferenceDate != b.item.createdAt.sinceReferenceDate) {
    return a.item.createdAt.sinceReferenceDate > b.item.createdAt.sinceReferenceDate;
  }
  return a.order < b.order;
}

bool NewestClips::keeps(double createdAt) const {
  if (count_ == 0) return false;
  // Offered later, a clip of the same moment as the last one kept comes after it: only a later
  // moment displaces it. Most clips of a long history stop here.
  return kept_.size() < count_ || createdAt > kept_.back().item.createdAt.sinceReferenceDate;
}

void NewestClips::offer(const ClipItem& item) {
  const std::uint64_t order = offered_++;
  if (!keeps(item.createdAt.sinceReferenceDate)) return;
  Kept candidate{item, order};
  const auto at = std::upper_bound(kept_.begin(), kept_.end(), candidate, before);
  if (kept_.size() == count_) kept_.pop_back();
  kept_.insert(at, std::move(candidate));
}

std::vector<ClipItem> NewestClips::take() && {
  std::vector<ClipItem> items;
  items.reserve(kept_.size());
  for (Kept& kept : kept_) items.push_back(std::move(kept.item));
  return items;
}

}  // namespace store
