#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <string_view>

namespace fuzzing {

// The codecs accept images up to Image::kMaxPixelCount, which a few header bytes can claim; the
// fuzz targets pass over such inputs so each run stays fast (unit tests cover the bound itself).
inline constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 20;

inline std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The signature is 8 bytes, then IHDR: length, type, width, height.
inline bool pngSmallEnough(std::string_view bytes) {
  if (bytes.size() < 24) return true;
  return std::uint64_t{bigEndian32(bytes, 16)} * bigEndian32(bytes, 20) <= kFuzzMaxPixels;
}

inline bool jpegSmallEnough(std::string_view bytes) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  const int failed = tjDecompressHeader3(
      handle, reinterpret_cast<const unsigned char*>(bytes.data()),
      static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling, &colorspace);
  tjDestroy(handle);
  return failed != 0 || std::uint64_t(width) * std::uint64_t(height) <= kFuzzMaxPixels;
}

}  // namespace fuzzing
