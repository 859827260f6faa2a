/*
 * Converts between images of straight RGBA bytes and cairo's ARGB32 surfaces, whose pixels are
 * 32-bit words with the colour already multiplied by alpha. surface() goes to cairo and
 * straightRGBA() comes back; rounding to 8 bits in between means a translucent colour may return
 * slightly changed. Both step by cairo's stride, as its rows may be padded, while the RGBA side is
 * packed.
 */
#include "platform/ui/drawing/internal/CairoImage.h"

#include <algorithm>
#include <cstring>

namespace platform {

CairoImage::SurfacePtr CairoImage::surface(const Image& image) {
  const int width = image.pixelWidth();
  const int height = image.pixelHeight();
  // An empty image gives null, as does a surface cairo cannot create, so callers must check the
  // result.
  if (width == 0 || height == 0) return nullptr;
  SurfacePtr result(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(result.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(result.get());
  unsigned char* data = cairo_image_surface_get_data(result.get());
  const int stride = cairo_image_surface_get_stride(result.get());
  const std::uint8_t* in = image.pixels().data();
  for (int y = 0; y < height; ++y) {
    unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t alpha = in[3];
      const auto premultiply = [alpha](std::uint32_t channel) {
        // Adding 127 rounds to the nearest value: 200 at alpha 128 is stored as 100, which
        // unpremultiply below turns into 199.
        return (channel * alpha + 127) / 255;
      };
      const std::uint32_t argb =
          alpha << 24 | premultiply(in[0]) << 16 | premultiply(in[1]) << 8 | premultiply(in[2]);
      // Copied as a whole word because ARGB32 is defined in native byte order, not as a sequence
      // of bytes.
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &argb, sizeof argb);
      in += 4;
    }
  }
  cairo_surface_mark_dirty(result.get());
  return result;
}

std::vector<std::uint8_t> CairoImage::straightRGBA(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t argb;
      std::memcpy(&argb, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof argb);
      const std::uint32_t alpha = argb >> 24;
      out[3] = static_cast<std::uint8_t>(alpha);
      // Most pixels of a drawn view are opaque, and their channels need no division: three
      // divisions a pixel were the larger part of turning a keyboard's picture into a PNG.
      if (alpha == 255) {
        out[0] = static_cast<std::uint8_t>(argb >> 16);
        out[1] = static_cast<std::uint8_t>(argb >> 8);
        out[2] = static_cast<std::uint8_t>(argb);
        out += 4;
        continue;
      }
      const auto unpremultiply = [alpha](std::uint32_t channel) -> std::uint8_t {
        // No colour survives at zero alpha, and there is nothing to divide by.
        if (alpha == 0) return 0;
        // Without the cap, a channel larger than its alpha would pass 255 and wrap in the cast.
        return static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
      };
      out[0] = unpremultiply((argb >> 16) & 0xff);
      out[1] = unpremultiply((argb >> 8) & 0xff);
      out[2] = unpremultiply(argb & 0xff);
      out += 4;
    }
  }
  return rgba;
}

}  // namespace platform
