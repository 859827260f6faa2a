/*
 * Encodes an image's RGBA pixels as an RGB PNG with libspng, feeding it one converted row at a
 * time and returning the bytes it collected in memory. Alpha is discarded without being looked at,
 * and a failed row or a missing buffer gives an empty string.
 */
#include "bench/images/SpngZlibEncoder.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace bench_images {

std::string SpngZlibEncoder::encodeOpaque(const platform::Image& image, int zlibLevel) {
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                    &spng_ctx_free);
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, zlibLevel);
  spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  // Zero-initialised, so the fields not set below select the standard compression and filter
  // methods and no interlacing.
  spng_ihdr header{};
  header.width = std::uint32_t(image.pixelWidth());
  header.height = std::uint32_t(image.pixelHeight());
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(context.get(), &header);

  // Row by row, converting RGBA to RGB on the way, so no second full-size buffer is needed.
  spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG,
                    SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  const std::size_t width = std::size_t(image.pixelWidth());
  std::vector<unsigned char> row(width * 3);
  const std::uint8_t* source = image.pixels().data();
  // Source rows are tightly packed, so each step advances exactly width * 4 bytes.
  for (int y = 0; y < image.pixelHeight(); ++y, source += width * 4) {
    for (std::size_t x = 0; x < width; ++x) std::memcpy(&row[x * 3], source + x * 4, 3);
    const int status = spng_encode_row(context.get(), row.data(), row.size());
    // SPNG_EOI is the normal answer to the last row, not an error.
    if (status != 0 && status != SPNG_EOI) return {};
  }

  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(context.get(), &length, &error);
  // libspng hands over ownership of the buffer, which is allocated with malloc and so released
  // with free.
  const std::unique_ptr<void, decltype(&std::free)> owned(buffer, &std::free);
  if (!buffer || error != 0) return {};
  return std::string(static_cast<const char*>(buffer), length);
}

}  // namespace bench_images
