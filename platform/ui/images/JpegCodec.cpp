/*
 * Reads and writes JPEG with a fresh TurboJPEG handle for each operation, so no state is shared
 * between calls. Decoding reads the header, checks the size, picks a reduction and only then
 * allocates and decompresses. Encoding flattens the image first if it is not opaque, then copies
 * the library's output into a string.
 */
#include "platform/ui/images/JpegCodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace platform {
namespace {

// A TurboJPEG handle is a bare void pointer, which unique_ptr cannot delete by itself; tjDestroy
// takes compressors and decompressors alike.
struct HandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

const unsigned char* bytes(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

// Source-over onto opaque white, rounded to nearest: c*a + 255*(255-a), divided by 255.
std::vector<unsigned char> flattenOntoWhite(const Image& image) {
  std::span<const std::uint8_t> source = image.pixels();
  std::vector<unsigned char> flat(source.size());
  for (std::size_t i = 0; i < source.size(); i += 4) {
    const unsigned alpha = source[i + 3];
    const unsigned white = 255 * (255 - alpha);
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding 127 makes the integer division round to nearest. Black at alpha 128 gives (0 +
      // 32385 + 127) / 255 = 127, and alpha 0 gives 255 whatever the colour.
      flat[i + c] = static_cast<unsigned char>((source[i + c] * alpha + white + 127) / 255);
    }
    flat[i + 3] = 255;
  }
  return flat;
}

}  // namespace

bool JpegCodec::matches(std::string_view data) {
  // The third byte already belongs to the marker after start-of-image, so data cut off after FF D8
  // does not match.
  return data.starts_with("\xFF\xD8\xFF");
}

std::optional<std::uint64_t> JpegCodec::declaredPixelCount(std::string_view data) {
  Handle handle(tjInitDecompress());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (!handle || tjDecompressHeader3(handle.get(), bytes(data), data.size(), &width, &height,
                                     &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return std::uint64_t(width) * std::uint64_t(height);
}

std::optional<Image> JpegCodec::decode(std::string_view data, std::uint64_t maxPixels,
                                       int longerSideAtLeast) {
  Handle handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes(data), data.size(), &width, &height, &subsampling,
                          &colorspace) != 0) {
    return std::nullopt;
  }
  if (width <= 0 || height <= 0) return std::nullopt;
  // A caller can lower the limit but not raise it above the one for images.
  const std::uint64_t bound = std::min(maxPixels, Image::kMaxPixelCount);
  if (std::uint64_t(width) * std::uint64_t(height) > bound) return std::nullopt;

  // The reduction is done by the decoder's inverse transform, far cheaper than decoding whole and
  // shrinking after.
  tjscalingfactor chosen{1, 1};
  int factorCount = 0;
  if (const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
      factors != nullptr && longerSideAtLeast > 0) {
    const int longer = std::max(width, height);
    for (int i = 0; i < factorCount; ++i) {
      const tjscalingfactor& factor = factors[i];
      // Cross-multiplied to compare the fractions without dividing, so the smallest factor that
      // qualifies wins in whatever order the library lists them. With a longer side of 4000 and at
      // least 900 wanted, 1/4 gives 1000 and is taken, while 1/8 gives 500 and is not.
      const bool reduces = factor.num * chosen.denom < chosen.num * factor.denom;
      if (factor.num < factor.denom && reduces && TJSCALED(longer, factor) >= longerSideAtLeast) {
        chosen = factor;
      }
    }
  }
  // TJSCALED rounds up, as the decoder does, so a side never shrinks to nothing: 5 pixels at 1/8
  // become 1.
  const int outWidth = TJSCALED(width, chosen);
  const int outHeight = TJSCALED(height, chosen);
  // Exactly four bytes a pixel with no padding, which is what the pitch of 0 below tells the
  // decoder.
  std::vector<std::uint8_t> pixels(std::size_t(outWidth) * std::size_t(outHeight) * 4);
  // LIMITSCANS refuses progressive files with an absurd number of scans, which would otherwise
  // take minutes to decode.
  if (tjDecompress2(handle.get(), bytes(data), data.size(), pixels.data(), outWidth, 0, outHeight,
                    TJPF_RGBA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    return std::nullopt;
  }
  // 4000 pixels reduced by 1/4 become 1000 at scale 0.25, still 4000 points.
  return Image::fromPixels(outWidth, outHeight, std::move(pixels),
                           double(chosen.num) / double(chosen.denom));
}

std::optional<std::string> JpegCodec::encode(const Image& image, double quality) {
  if (image.pixelWidth() == 0 || image.pixelHeight() == 0) return std::nullopt;
  Handle handle(tjInitCompress());
  if (!handle) return std::nullopt;

  // The encoder ignores the fourth byte of RGBX input, so an opaque image needs no copy.
  std::vector<unsigned char> flattened;
  // Points into the image or into `flattened`, which is declared outside the branch so that it
  // lives until the compressor has read it.
  const unsigned char* source = image.pixels().data();
  if (!image.isOpaque()) {
    flattened = flattenOntoWhite(image);
    source = flattened.data();
  }

  // 0.85 becomes 85, while 0 becomes 1 and 1.5 becomes 100.
  const int libjpegQuality = std::clamp(int(std::lround(quality * 100)), 1, 100);
  // Starting from null makes TurboJPEG allocate the buffer itself.
  unsigned char* output = nullptr;
  unsigned long length = 0;
  const int status = tjCompress2(handle.get(), source, image.pixelWidth(), 0, image.pixelHeight(),
                                 TJPF_RGBX, &output, &length, TJSAMP_420, libjpegQuality, 0);
  // Takes ownership before the status is looked at, so a failed compression releases its buffer
  // too. Memory from TurboJPEG has to go back through tjFree.
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(output, &tjFree);
  if (status != 0 || !output) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(output), length);
}

}  // namespace platform
