#pragma once

#include <span>
#include <vector>

namespace platform {

// One axis of an area-averaging (box filter) resample. A row of `sourceCount` source pixels is
// stretched over [start, start + extent) in destination pixel coordinates; destination pixel d
// covers [d, d + 1). Each source pixel's weight for d is the length of the overlap of the two
// intervals, so the weights of a fully covered destination pixel add up to 1, and those of a pixel
// on a fractional edge add up to the part of it that is covered.
class AreaWeights {
 public:
  // Only destination pixels in [0, destinationCount) are kept. `extent` must be positive.
  AreaWeights(int sourceCount, double start, double extent, int destinationCount);

  bool empty() const { return firstDestination_ >= endDestination_; }
  // The destination pixels that receive anything.
  int firstDestination() const { return firstDestination_; }
  int endDestination() const { return endDestination_; }
  // The source pixels that any of them reads.
  int firstSource() const { return firstSource_; }
  int endSource() const { return endSource_; }

  // The source pixels that cover destination pixel `d` start at this index...
  int firstSourceFor(int d) const { return spans_[std::size_t(d - firstDestination_)].first; }
  // ... and have these weights, in order.
  std::span<const float> weightsFor(int d) const;

 private:
  struct Span {
    int first;
    std::size_t offset;
    std::size_t count;
  };

  int firstDestination_ = 0;
  int endDestination_ = 0;
  int firstSource_ = 0;
  int endSource_ = 0;
  std::vector<Span> spans_;
  std::vector<float> weights_;
};

}  // namespace platform
