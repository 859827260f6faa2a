#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/images/Image.h"

namespace platform {

// Internal to platform/ui. Moves pixels between Image (straight RGBA bytes) and Cairo image
// surfaces (native-endian ARGB words, colour premultiplied by alpha).
class CairoImage {
 public:
  struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

  // An ARGB32 surface holding `image`'s pixels; null for an image without pixels or when Cairo
  // cannot make the surface.
  static SurfacePtr surface(const Image& image);

  // The pixels of an ARGB32 surface as straight RGBA bytes, rows top to bottom without padding.
  static std::vector<std::uint8_t> straightRGBA(cairo_surface_t* surface);
};

}  // namespace platform
