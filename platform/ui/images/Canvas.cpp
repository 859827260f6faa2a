#include "platform/ui/images/Canvas.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/ui/images/AreaWeights.h"

namespace platform {
namespace {

constexpr float kUnit = 1.0f / 255.0f;

bool isOpaque(const std::uint8_t* rgba, std::size_t length) {
  std::uint8_t all = 255;
  for (std::size_t i = 3; i < length; i += 4) all &= rgba[i];
  return all == 255;
}

// line += row * weight, for an opaque row: premultiplying by an alpha of 1 changes nothing.
void addOpaqueRow(const std::uint8_t* row, std::size_t length, float weight, float* line) {
  const float scale = weight * kUnit;
  for (std::size_t i = 0; i < length; ++i) line[i] += float(row[i]) * scale;
}

// line += premultiplied(row) * weight.
void addTranslucentRow(const std::uint8_t* row, std::size_t length, float weight, float* line) {
  for (std::size_t i = 0; i < length; i += 4) {
    const float alpha = float(row[i + 3]) * (weight * kUnit);
    const float scale = alpha * kUnit;
    line[i] += float(row[i]) * scale;
    line[i + 1] += float(row[i + 1]) * scale;
    line[i + 2] += float(row[i + 2]) * scale;
    line[i + 3] += alpha;
  }
}

}  // namespace

Canvas::Canvas(int pixelWidth, int pixelHeight)
    : width_(std::max(pixelWidth, 0)),
      height_(std::max(pixelHeight, 0)),
      premultiplied_(std::size_t(width_) * std::size_t(height_) * 4, 0.0f) {}

void Canvas::draw(const Image& image, double x, double y, double width, double height) {
  const AreaWeights columns(image.pixelWidth(), x, width, width_);
  const AreaWeights rows(image.pixelHeight(), y, height, height_);
  if (columns.empty() || rows.empty()) return;

  // Each destination row is built in two steps: the source rows under it are premultiplied and
  // summed with their weights into one line of source width; that line is then reduced across.
  // Only the source columns that reach the canvas are read.
  const int firstColumn = columns.firstSource();
  const std::size_t lineLength = std::size_t(columns.endSource() - firstColumn) * 4;
  std::vector<float> line(lineLength);
  const std::uint8_t* pixels = image.pixels().data() + std::size_t(firstColumn) * 4;
  const std::size_t sourceRowBytes = std::size_t(image.pixelWidth()) * 4;

  for (int dy = rows.firstDestination(); dy < rows.endDestination(); ++dy) {
    std::fill(line.begin(), line.end(), 0.0f);
    int sourceRow = rows.firstSourceFor(dy);
    for (const float rowWeight : rows.weightsFor(dy)) {
      const std::uint8_t* row = pixels + std::size_t(sourceRow) * sourceRowBytes;
      if (isOpaque(row, lineLength)) {
        addOpaqueRow(row, lineLength, rowWeight, line.data());
      } else {
        addTranslucentRow(row, lineLength, rowWeight, line.data());
      }
      ++sourceRow;
    }

    float* target = premultiplied_.data() + std::size_t(dy) * std::size_t(width_) * 4;
    for (int dx = columns.firstDestination(); dx < columns.endDestination(); ++dx) {
      const std::span<const float> weights = columns.weightsFor(dx);
      if (weights.empty()) continue;
      float sum[4] = {0, 0, 0, 0};
      const float* from = line.data() + std::size_t(columns.firstSourceFor(dx) - firstColumn) * 4;
      for (const float weight : weights) {
        for (int c = 0; c < 4; ++c) sum[c] += from[c] * weight;
        from += 4;
      }
      float* pixel = target + std::size_t(dx) * 4;
      const float keep = 1.0f - sum[3];
      for (int c = 0; c < 4; ++c) pixel[c] = sum[c] + pixel[c] * keep;
    }
  }
}

std::vector<std::uint8_t> Canvas::rgbaPixels() const {
  std::vector<std::uint8_t> rgba(premultiplied_.size());
  for (std::size_t i = 0; i < premultiplied_.size(); i += 4) {
    // Values are clamped to 0..1 first, so adding 0.5 and truncating rounds to nearest.
    const float alpha = std::clamp(premultiplied_[i + 3], 0.0f, 1.0f);
    const auto alpha8 = std::uint8_t(alpha * 255.0f + 0.5f);
    if (alpha8 == 0) continue;  // fully transparent stays (0, 0, 0, 0)
    for (std::size_t c = 0; c < 3; ++c) {
      const float straight = std::clamp(premultiplied_[i + c] / alpha, 0.0f, 1.0f);
      rgba[i + c] = std::uint8_t(straight * 255.0f + 0.5f);
    }
    rgba[i + 3] = alpha8;
  }
  return rgba;
}

}  // namespace platform
