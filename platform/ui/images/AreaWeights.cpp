/*
 * Works out, for one axis, which source pixels fall under each destination pixel and by how much.
 * The constructor does all of it once, appending the weights of successive destination pixels to
 * one array and noting where each run begins, so weightsFor only slices that array. Canvas::draw
 * builds one instance for columns and one for rows, and checks empty() before reading either.
 */
#include "platform/ui/images/AreaWeights.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Converts after clamping, so a rectangle far off the canvas cannot overflow an int.
int clampToInt(double value, int low, int high) {
  return int(std::clamp(value, double(low), double(high)));
}

}  // namespace

AreaWeights::AreaWeights(int sourceCount, double start, double extent, int destinationCount) {
  if (sourceCount <= 0 || !(extent > 0) || !std::isfinite(start) || !std::isfinite(extent)) {
    return;
  }
  const double end = start + extent;
  const double step = extent / sourceCount;  // destination length of one source pixel
  firstDestination_ = clampToInt(std::floor(start), 0, destinationCount);
  endDestination_ = clampToInt(std::ceil(end), 0, destinationCount);
  if (empty()) return;

  // An inverted range, so the first span with weights sets both ends through min and max.
  firstSource_ = sourceCount;
  endSource_ = 0;
  spans_.reserve(std::size_t(endDestination_ - firstDestination_));
  for (int d = firstDestination_; d < endDestination_; ++d) {
    const double low = std::max(double(d), start);
    const double high = std::min(double(d) + 1, end);
    // With 4 source pixels from 0.5 over an extent of 2, step is 0.5; destination pixel 1 then
    // reads sources 1 and 2, each weighing 0.5.
    const int first = clampToInt(std::floor((low - start) / step), 0, sourceCount);
    const int last = clampToInt(std::ceil((high - start) / step), 0, sourceCount);
    Span span{first, weights_.size(), 0};
    for (int i = first; i < last; ++i) {
      const double overlap =
          std::min(high, start + (i + 1) * step) - std::max(low, start + i * step);
      // Rounding can leave a sliver or a negative zero at either end; it carries no weight.
      if (overlap <= 0 && span.count == 0) {
        // Only leading pixels are skipped, which keeps the run contiguous; a later empty overlap
        // is stored as 0.
        ++span.first;
        continue;
      }
      weights_.push_back(float(std::max(overlap, 0.0)));
      ++span.count;
    }
    if (span.count > 0) {
      firstSource_ = std::min(firstSource_, span.first);
      endSource_ = std::max(endSource_, span.first + int(span.count));
    }
    // Stored even without weights, because lookups index by d - firstDestination_.
    spans_.push_back(span);
  }
  if (firstSource_ >= endSource_) firstDestination_ = endDestination_ = 0;
}

std::span<const float> AreaWeights::weightsFor(int d) const {
  const Span& span = spans_[std::size_t(d - firstDestination_)];
  return std::span<const float>(weights_).subspan(span.offset, span.count);
}

}  // namespace platform
