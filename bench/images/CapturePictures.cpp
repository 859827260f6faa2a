/*
 * Makes the encoded test pictures and times the fastest encode used as the floor that capture is
 * compared with. Pixels are drawn by the synthetic generators, some are altered by generators with
 * fixed seeds, and the result is encoded as PNG or JPEG bytes. In the other direction, the floor
 * takes such bytes, decodes them off the clock, and times either the codec or lodepng with
 * libdeflate plugged in. Failure to encode a lodepng picture throws, while a failed decode or
 * floor encode is returned to the caller as an empty optional or -1.
 */
#include "bench/images/CapturePictures.h"

#include <libdeflate.h>
#include <lodepng.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "bench/images/LibpngPeer.h"
#include "bench/images/SyntheticImages.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/PngCodec.h"
#include "tests/support/LodePngPicture.h"

namespace bench_images {
namespace {

std::string lodepngEncode(const std::vector<unsigned char>& raw, unsigned width, unsigned height,
                          LodePNGColorType type, unsigned depth, bool interlaced,
                          const testing_support::LodePngPicture::Palette& palette = {}) {
  std::string png =
      testing_support::LodePngPicture::encode(raw, width, height, type, depth, interlaced, palette);
  if (png.empty()) throw std::runtime_error("lodepng");
  return png;
}

}  // namespace

std::vector<unsigned char> rgbOf(const platform::Image& image) {
  std::vector<unsigned char> rgb;
  rgb.reserve(image.pixels().size() / 4 * 3);
  for (std::size_t i = 0; i < image.pixels().size(); i += 4) {
    rgb.insert(rgb.end(), image.pixels().begin() + std::ptrdiff_t(i),
               image.pixels().begin() + std::ptrdiff_t(i) + 3);
  }
  return rgb;
}

// A photo-like screenshot with a camera's grain on every pixel: what a screenshot of a photo or of
// art is, and why it compresses badly.
namespace {

platform::Image noisy(int width, int height) {
  platform::Image base = bench_images::makePhotoLike(width, height);
  std::vector<std::uint8_t> rgba(base.pixels().begin(), base.pixels().end());
  std::mt19937 random(11);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      // The offset runs from -12 to 12. Without the clamp a bright sample would wrap: 250 + 12 is
      // 262, which would be stored as 6 instead of 255. Alpha is left as it was.
      const int v = int(rgba[i + c]) + int(random() % 25) - 12;
      rgba[i + c] = std::uint8_t(std::clamp(v, 0, 255));
    }
  }
  return *platform::Image::fromPixels(width, height, std::move(rgba));
}

// Stands in for lodepng's whole zlib step, so it must write a zlib stream, not bare deflate, and
// return nonzero on error. lodepng takes ownership of the buffer and frees it, hence malloc.
unsigned deflateForLodepng(unsigned char** out, std::size_t* outSize, const unsigned char* in,
                           std::size_t inSize, const LodePNGCompressSettings*) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  if (!compressor) return 1;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, inSize);
  auto* buffer = static_cast<unsigned char*>(std::malloc(bound));
  const std::size_t length =
      buffer ? libdeflate_zlib_compress(compressor, in, inSize, buffer, bound) : 0;
  libdeflate_free_compressor(compressor);
  // Zero covers both a failed malloc and a failed compression; free accepts the null of the first
  // case.
  if (length == 0) {
    std::free(buffer);
    return 1;
  }
  *out = buffer;
  *outSize = length;
  return 0;
}

}  // namespace

std::optional<std::vector<unsigned char>> decodedRows(const std::string& picture) {
  auto rows = platform::PictureRows::open(platform::PictureRows::bytes(picture),
                                          platform::PictureRows::kMaxPixels);
  if (!rows) return std::nullopt;
  const std::uint32_t height = rows->header().height;
  std::vector<unsigned char> raw(rows->rowBytes() * height);
  // A read may return fewer rows than asked for, so y advances by what arrived. Zero rows before
  // the last one counts as failure, which also keeps the loop from spinning.
  for (std::uint32_t y = 0; y < height;) {
    const auto got = rows->read(raw.data() + rows->rowBytes() * y, height - y);
    if (!got || *got == 0) return std::nullopt;
    y += *got;
  }
  const auto layout = rows->header().layout;
  if (layout == platform::PictureRows::Layout::rgb16 ||
      layout == platform::PictureRows::Layout::rgba16) {
    // Puts the high byte of each sample first, so 34 12 becomes 12 34 for the value 0x1234.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) std::swap(raw[i], raw[i + 1]);
  }
  return raw;
}

double floorEncodeMs(const std::string& picture) {
  using Clock = std::chrono::steady_clock;
  using Layout = platform::PictureRows::Layout;
  const auto header = platform::PictureRows::readHeader(platform::PictureRows::bytes(picture));
  if (!header) return -1;
  const bool wide = header->layout == Layout::rgb16 || header->layout == Layout::rgba16;
  if (!wide) {
    // The codec's whole-picture decode takes no CMYK JPEG; those go through the rows below.
    if (const auto image = platform::Image::fromData(picture)) {
      // The clock starts after the decode, so only the encode is counted.
      const auto start = Clock::now();
      const auto png = platform::PngCodec::encode(*image, {1, platform::PngCodec::Filter::sub});
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      return png ? ms : -1;
    }
  }
  const auto raw = decodedRows(picture);
  if (!raw) return -1;
  lodepng::State state;
  LodePNGColorType type = LCT_RGB;
  if (header->layout == Layout::g8) type = LCT_GREY;
  if (header->layout == Layout::rgba8 || header->layout == Layout::rgba16) type = LCT_RGBA;
  state.info_raw.colortype = state.info_png.color.colortype = type;
  state.info_raw.bitdepth = state.info_png.color.bitdepth = wide ? 16 : 8;
  // Keeps lodepng from scanning the pixels for a smaller colour type, which would add time and
  // could change the depth or layout written.
  state.encoder.auto_convert = 0;
  // LFS_ONE gives every row filter type 1, Sub, matching the 8-bit path above.
  state.encoder.filter_strategy = LFS_ONE;
  state.encoder.zlibsettings.custom_zlib = deflateForLodepng;
  std::vector<unsigned char> png;
  const auto start = Clock::now();
  const unsigned error = lodepng::encode(png, *raw, header->width, header->height, state);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return error == 0 ? ms : -1;
}

std::vector<std::pair<std::string, std::string>> makeCapturePictures(const std::string& only) {
  std::vector<std::pair<std::string, std::string>> made;
  const auto add = [&](const std::string& name, std::string bytes) {
    made.emplace_back(name, std::move(bytes));
  };
  // Asked before any pixels are made, so a run for one name doesn't pay for the others. An unknown
  // name yields an empty set.
  const auto wanted = [&](const char* name) { return only.empty() || only == name; };
  if (wanted("ui-screenshot")) {
    add("ui-screenshot", LibpngPeer::encodeOpaque(makeScreenshotLike()));
  }
  if (wanted("smooth-gradient")) {
    add("smooth-gradient", LibpngPeer::encodeOpaque(makeSmoothGradient()));
  }
  if (wanted("noisy-screenshot")) {
    add("noisy-screenshot", LibpngPeer::encodeOpaque(noisy(1290, 2796)));
  }
  if (wanted("photo-12mp")) {
    add("photo-12mp", *noisy(4032, 3024).jpegRepresentation(0.9));
  }
  if (wanted("photo-48mp")) {
    add("photo-48mp", *noisy(8064, 6048).jpegRepresentation(0.9));
  }
  if (wanted("interlaced")) {
    const platform::Image image = noisy(1170, 2532);
    add("interlaced", lodepngEncode(rgbOf(image), 1170, 2532, LCT_RGB, 8, true));
  }
  if (wanted("16-bit")) {
    const platform::Image image = noisy(1290, 2796);
    std::vector<unsigned char> raw;
    std::mt19937 random(5);
    for (std::size_t i = 0; i < image.pixels().size(); i += 4) {
      for (int c = 0; c < 3; ++c) {
        // The picture's sample becomes the high byte and noise the low one, so cutting the picture
        // to 8 bits would lose real data.
        raw.push_back(image.pixels()[i + std::size_t(c)]);
        raw.push_back(std::uint8_t(random()));
      }
    }
    add("16-bit", lodepngEncode(raw, 1290, 2796, LCT_RGB, 16, false));
  }
  if (wanted("palette-trns")) {
    const platform::Image image = makeScreenshotLike();
    testing_support::LodePngPicture::Palette palette;
    // All 256 entries are filled, so any byte is a valid index. Alpha climbs from 0 to 240 over
    // the first 16 entries and is 255 after; i * 7 wraps, so entry 40 gets 280 - 256 = 24.
    for (int i = 0; i < 256; ++i) {
      palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7),
                         std::uint8_t(i < 16 ? i * 16 : 255)});
    }
    std::vector<unsigned char> raw;
    for (std::size_t i = 0; i < image.pixels().size(); i += 4) {
      // The sum can reach 255 + 63 = 318 and wraps to a byte, here 62, which is still a palette
      // index.
      raw.push_back(
          std::uint8_t((image.pixels()[i] ^ image.pixels()[i + 1]) + image.pixels()[i + 2] / 4));
    }
    add("palette-trns", lodepngEncode(raw, 1290, 2796, LCT_PALETTE, 8, false, palette));
  }
  return made;
}

}  // namespace bench_images
