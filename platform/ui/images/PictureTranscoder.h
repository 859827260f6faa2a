#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/PngBandEncoder.h"

namespace platform {

// One pass over a picture's rows that makes both of a clip's files: each band of rows is filtered
// and compressed into the PNG payload as it comes (the payload handed on in pieces, never held
// whole), and averaged into the thumbnail's rows as it passes (an area filter, as drawing the
// picture into the thumbnail's rectangle does). The payload is lossless: it decodes to the rows
// given, at their depth.
class PictureTranscoder {
 public:
  // How the payload is compressed. The defaults are capture's, chosen by measurement
  // (bench/images, Stream/...).
  struct Settings {
    int compressionLevel = 1;  // zlib's 0 (store) to 9
    using Filter = PngBandEncoder::Filter;
    Filter filter = Filter::adaptive;
    // zlib's strategy: the default (filtered data), or run lengths only (fast, and far smaller than
    // igzip on smooth gradients, far larger on text).
    enum class Strategy { filtered, runLengths } strategy = Strategy::runLengths;
    double thumbnailQuality = 0.7;  // JPEG, 0 to 1
    // Who compresses: libspng's progressive encoder on one helper thread, or bands filtered and
    // deflated side by side on `threads` helpers and joined (PngBandEncoder).
    enum class Encoder { spng, bands } encoder = Encoder::bands;
    int threads = 2;
    // Who deflates the bands: zlib at `compressionLevel` and `strategy`; ISA-L's igzip at
    // `igzipLevel`; or, band by band, zlib where it leaves little of a sample of the band.
    using Deflater = PngBandEncoder::Deflater;
    Deflater deflater = Deflater::igzipOrZlib;
    int igzipLevel = 1;  // 0 to 3
  };

  // Takes a piece of the payload; false when it could not be kept (the transcode then stops).
  using Sink = std::function<bool(std::string_view)>;

  enum class Failure { none, decode, write, encode };

  struct Result {
    Failure failure = Failure::none;
    std::uint64_t payloadBytes = 0;
    // The thumbnail's JPEG; none when its size rounds to no pixels or it would not encode.
    std::optional<std::string> thumbnail;
  };

  // Reads every row of `rows` once. The thumbnail is `thumbnailWidth` x `thumbnailHeight` pixels,
  // transparent parts flattened onto white (0 x 0 for none).
  static Result transcode(PictureRows& rows, const Sink& payload, int thumbnailWidth,
                          int thumbnailHeight, const Settings& settings);
  static Result transcode(PictureRows& rows, const Sink& payload, int thumbnailWidth,
                          int thumbnailHeight) {
    return transcode(rows, payload, thumbnailWidth, thumbnailHeight, Settings{});
  }

  // Whether two pictures' rows are the same pixels (8-bit samples counted as the 16-bit ones they
  // stand for, grey as equal red, green and blue, no alpha as opaque), told a band at a time. None
  // when either fails to decode before a difference is found.
  static std::optional<bool> samePixels(PictureRows& a, PictureRows& b);
};

}  // namespace platform
