/*
 * Decodes PNG with libspng in three ways: whole into an image, row by row just to see that it
 * decodes, and two pictures side by side to compare them. All three check the header's size
 * against the limit before taking memory for pixels. Encoding strips the alpha from an opaque
 * image and gives the pixels to lodepng, which calls back into compressWithLibdeflate for the
 * compressed stream. Contexts and buffers belong to a single operation, so calls share no mutable
 * state.
 */
#include "platform/ui/images/PngCodec.h"

#include <libdeflate.h>
#include <lodepng.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/HugePages.h"

namespace platform {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// Text and colour-profile chunks are inflated by the decoder; this keeps a small compressed chunk
// from growing into gigabytes of ancillary data.
constexpr std::size_t kAncillaryChunkLimit = std::size_t(64) << 20;

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// The fixed strategies use one filter for every row; LFS_MINSUM tries them all on each row and
// keeps the one with the smallest sum of absolute values.
LodePNGFilterStrategy filterStrategy(PngCodec::Filter filter) {
  switch (filter) {
    case PngCodec::Filter::none:
      return LFS_ZERO;
    case PngCodec::Filter::sub:
      return LFS_ONE;
    case PngCodec::Filter::up:
      return LFS_TWO;
    case PngCodec::Filter::average:
      return LFS_THREE;
    case PngCodec::Filter::paeth:
      return LFS_FOUR;
    case PngCodec::Filter::adaptive:
      return LFS_MINSUM;
  }
  // Reached only by a value outside the enumerators, such as one made by a cast, which is then
  // treated as adaptive.
  return LFS_MINSUM;
}

// lodepng's hook for the zlib stream of the image data; lodepng releases the buffer with free().
// The level travels in custom_context.
unsigned compressWithLibdeflate(unsigned char** out, std::size_t* outSize, const unsigned char* in,
                                std::size_t inSize, const LodePNGCompressSettings* settings) {
  // Points at a local of encode, which is still alive because lodepng calls this hook before
  // lodepng_encode returns. Whatever is put in custom_context has to be an int.
  const int level = *static_cast<const int*>(settings->custom_context);
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
  if (!compressor) return 1;
  // The bound is the worst case for this input size, so the output always has room.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), inSize);
  auto* buffer = static_cast<unsigned char*>(std::malloc(bound));
  if (!buffer) return 1;
  const std::size_t length = libdeflate_zlib_compress(compressor.get(), in, inSize, buffer, bound);
  if (length == 0) {
    // `*out` is not set yet, so lodepng gets no buffer to release and this one has to be freed
    // here. The non-zero result becomes lodepng's error, and encode answers none.
    std::free(buffer);
    return 1;
  }
  *out = buffer;
  *outSize = length;
  return 0;
}

// An opaque image's pixels without their alpha bytes, in memory advised for huge pages: handed to
// the encoder as its raw format, it needs no conversion of its own into a fresh buffer.
std::vector<std::uint8_t> withoutAlpha(std::span<const std::uint8_t> rgba) {
  // Two pixels, 8 bytes of RGBA, need 6 bytes here.
  std::vector<std::uint8_t> rgb = HugePages::zeroedBytes(rgba.size() / 4 * 3);
  std::uint8_t* out = rgb.data();
  for (std::size_t i = 0; i < rgba.size(); i += 4, out += 3) {
    out[0] = rgba[i];
    out[1] = rgba[i + 1];
    out[2] = rgba[i + 2];
  }
  return rgb;
}

}  // namespace

bool PngCodec::matches(std::string_view data) {
  return data.starts_with(kSignature);
}

std::optional<std::uint64_t> PngCodec::declaredPixelCount(std::string_view data) {
  Context context(spng_ctx_new(0));
  if (!context || spng_set_png_buffer(context.get(), data.data(), data.size()) != 0) {
    return std::nullopt;
  }
  spng_ihdr header{};
  if (spng_get_ihdr(context.get(), &header) != 0) return std::nullopt;
  // One side is widened first so that the product is taken in 64 bits; in 32 bits, 65536 x 65536
  // would wrap to 0.
  return std::uint64_t(header.width) * header.height;
}

namespace {

// A PNG decoded a row at a time into 8-bit RGBA, as decode would give it.
struct RowDecoder {
  Context context;
  spng_ihdr header{};

  // Goes as far as starting a progressive decode; the null buffer means that no pixels are written
  // yet. Interlaced pictures are refused because their rows arrive in passes, not once each from
  // top to bottom as next() needs. libspng reads from `data` in place, so those bytes must outlive
  // the decoder.
  static std::optional<RowDecoder> open(std::string_view data) {
    RowDecoder rows{Context(spng_ctx_new(0))};
    if (!rows.context || !PngCodec::matches(data)) return std::nullopt;
    spng_set_chunk_limits(rows.context.get(), kAncillaryChunkLimit, kAncillaryChunkLimit);
    if (spng_set_png_buffer(rows.context.get(), data.data(), data.size()) != 0 ||
        spng_get_ihdr(rows.context.get(), &rows.header) != 0 || rows.header.interlace_method != 0 ||
        std::uint64_t(rows.header.width) * rows.header.height > Image::kMaxPixelCount ||
        spng_decode_image(rows.context.get(), nullptr, 0, SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
      return std::nullopt;
    }
    return rows;
  }
  // The next row into `row`: false when it does not decode.
  bool next(std::vector<std::uint8_t>& row) {
    // libspng returns SPNG_EOI together with the last row, so it counts as a row decoded and not
    // as a failure. `row` must hold four bytes for each pixel of the width.
    const int error = spng_decode_row(context.get(), row.data(), row.size());
    return error == 0 || error == SPNG_EOI;
  }
};

}  // namespace

std::optional<bool> PngCodec::samePixels(std::string_view a, std::string_view b) {
  auto first = RowDecoder::open(a);
  auto second = RowDecoder::open(b);
  if (!first || !second) return std::nullopt;
  // Pictures of different sizes are told apart from their headers, without decoding a row.
  if (first->header.width != second->header.width ||
      first->header.height != second->header.height) {
    return false;
  }
  std::vector<std::uint8_t> rowA(std::size_t(first->header.width) * 4);
  std::vector<std::uint8_t> rowB(rowA.size());
  for (std::uint32_t y = 0; y < first->header.height; ++y) {
    if (!first->next(rowA) || !second->next(rowB)) return std::nullopt;
    // The first difference settles the answer, so damage further down in either file goes
    // unnoticed. Damage before it has already given none.
    if (rowA != rowB) return false;
  }
  return true;
}

bool PngCodec::decodesWhole(std::string_view data, std::uint64_t maxPixels) {
  Context context(spng_ctx_new(0));
  if (!context || !matches(data)) return false;
  // The chunk limits, the size bound and the tRNS flag have to stay the same as in decode, or the
  // two could disagree about a picture.
  spng_set_chunk_limits(context.get(), kAncillaryChunkLimit, kAncillaryChunkLimit);
  spng_ihdr header{};
  if (spng_set_png_buffer(context.get(), data.data(), data.size()) != 0 ||
      spng_get_ihdr(context.get(), &header) != 0 ||
      std::uint64_t(header.width) * header.height > std::min(maxPixels, Image::kMaxPixelCount) ||
      spng_decode_image(context.get(), nullptr, 0, SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
    return false;
  }
  // Interlaced pictures come a pass at a time, each row into its place in a whole-width row.
  std::vector<std::uint8_t> row(std::size_t(header.width) * 4);
  // Runs until the decoder reports the end instead of counting to the height, because an
  // interlaced picture has more rows than that: an 8 x 8 one has 15 over its seven passes.
  for (;;) {
    const int error = spng_decode_row(context.get(), row.data(), row.size());
    if (error == SPNG_EOI) return true;
    if (error != 0) return false;
  }
}

std::optional<Image> PngCodec::decode(std::string_view data, std::uint64_t maxPixels) {
  Context context(spng_ctx_new(0));
  if (!context) return std::nullopt;
  // Set before any chunk is read, so that the limits apply to all of them.
  spng_set_chunk_limits(context.get(), kAncillaryChunkLimit, kAncillaryChunkLimit);
  if (spng_set_png_buffer(context.get(), data.data(), data.size()) != 0) return std::nullopt;

  spng_ihdr header{};
  if (spng_get_ihdr(context.get(), &header) != 0) return std::nullopt;
  const std::uint64_t bound = std::min(maxPixels, Image::kMaxPixelCount);
  if (std::uint64_t(header.width) * header.height > bound) return std::nullopt;

  std::size_t byteCount = 0;
  if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &byteCount) != 0) return std::nullopt;
  std::vector<std::uint8_t> pixels = HugePages::zeroedBytes(byteCount);
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha; without it, those pixels would come out
  // opaque.
  if (spng_decode_image(context.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  // The casts cannot overflow, since PNG allows at most 2^31 - 1 for a side.
  return Image::fromPixels(int(header.width), int(header.height), std::move(pixels));
}

std::optional<std::string> PngCodec::encode(const Image& image) {
  return encode(image, EncodeSettings{});
}

std::optional<std::string> PngCodec::encode(const Image& image, const EncodeSettings& settings) {
  if (image.pixelWidth() == 0 || image.pixelHeight() == 0) return std::nullopt;
  // libdeflate gives no compressor for a level out of its range, which would fail the whole
  // encode; 20 is taken as 12 instead.
  const int level = std::clamp(settings.compressionLevel, 0, 12);

  const bool opaque = image.isOpaque();
  // Stays empty for an image with transparency, whose own pixels are then read in place. `raw`
  // points into one or the other, so both must last until lodepng_encode returns.
  const std::vector<std::uint8_t> rgb =
      opaque ? withoutAlpha(image.pixels()) : std::vector<std::uint8_t>();
  const std::uint8_t* raw = opaque ? rgb.data() : image.pixels().data();

  lodepng::State state;
  // Without auto_convert the colour type is ours to choose, and raw and file formats being the
  // same, lodepng filters the pixels as they are.
  state.encoder.auto_convert = 0;
  state.info_raw.colortype = opaque ? LCT_RGB : LCT_RGBA;
  state.info_raw.bitdepth = 8;
  state.info_png.color.colortype = state.info_raw.colortype;
  state.info_png.color.bitdepth = 8;
  state.encoder.filter_strategy = filterStrategy(settings.filter);
  state.encoder.zlibsettings.custom_zlib = compressWithLibdeflate;
  state.encoder.zlibsettings.custom_context = &level;

  unsigned char* buffer = nullptr;
  std::size_t length = 0;
  const unsigned error = lodepng_encode(&buffer, &length, raw, unsigned(image.pixelWidth()),
                                        unsigned(image.pixelHeight()), &state);
  // Owned before the error check, so that a buffer left by a failed encode is freed as well.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(buffer, &std::free);
  if (error != 0 || !buffer) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer), length);
}

}  // namespace platform
