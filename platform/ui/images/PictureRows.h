#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/FileSystem.h"

namespace platform {

// A PNG or JPEG decoded from its bytes a band of rows at a time, top to bottom, reading its bytes
// in pieces: neither the file nor its pixels are ever held whole. Rows come in the lossless layout
// a PNG copy of the picture keeps (16 bits a channel for a 16-bit PNG, grey for a grey one, alpha
// only where the source has any); CMYK JPEGs come as RGB.
class PictureRows {
 public:
  enum class Layout { g8, rgb8, rgba8, rgb16, rgba16 };
  enum class Format { png, jpeg };

  struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Format format = Format::png;
    Layout layout = Layout::rgb8;
    bool interlaced = false;
  };

  // Opens the picture's bytes from their start; called again for each band of an interlaced PNG,
  // whose last pass reaches every row. Null when they cannot be opened.
  using Opener = std::function<std::unique_ptr<ReadableFile>()>;

  // The largest picture taken: any side up to kMaxSide and kMaxPixels in all (a 48-megapixel
  // photo, 8192 x 8192, a 16384 x 4096 panorama). Memory no longer grows with the picture; what
  // does is the time a capture holds the keyboard's main thread and the payload's size on disk.
  static constexpr std::uint32_t kMaxSide = 16384;
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{16384} * 4096;

  // How an open ended.
  enum class Refusal { none, unreadable, notPicture, tooLarge };

  // The header alone, read from the first bytes, whatever its size: none when the bytes are not a
  // PNG or JPEG whose header reads.
  static std::optional<Header> readHeader(const Opener& open);

  // Ready to give rows, the bound judged from the header before any pixel memory is taken.
  // Null with `refusal` set when the bytes cannot be opened, are not a picture, or are larger than
  // `maxPixels` (at most kMaxPixels) or a side above kMaxSide, or are a progressive JPEG of more
  // than about 4 million pixels (whose coefficients must all be held at once).
  static std::unique_ptr<PictureRows> open(Opener open, std::uint64_t maxPixels,
                                           Refusal* refusal = nullptr);

  // Whether every row decodes, told a band at a time: a picture is checked without its pixels or
  // its bytes ever being held whole. `refusal` says why not (notPicture for a picture that stops
  // decoding part way).
  static bool decodesWhole(const Opener& open, std::uint64_t maxPixels,
                           Refusal* refusal = nullptr);
  // An opener of bytes already in memory, which must outlive what it opens.
  static Opener bytes(std::string_view data);

  virtual ~PictureRows() = default;

  const Header& header() const { return header_; }
  static std::size_t bytesPerPixel(Layout layout);
  std::size_t rowBytes() const { return std::size_t(header_.width) * bytesPerPixel(header_.layout); }

  // The next rows, up to `maxRows` of rowBytes() each, into `into` (16-bit samples in host order):
  // how many were given (0 after the last row), or none when the picture fails to decode there (a
  // truncated file, a damaged row). After a failure nothing more is given.
  virtual std::optional<std::uint32_t> read(std::uint8_t* into, std::uint32_t maxRows) = 0;

  // Rows read so far.
  std::uint32_t rowsRead() const { return rowsRead_; }

 protected:
  explicit PictureRows(const Header& header) : header_(header) {}
  Header header_;
  std::uint32_t rowsRead_ = 0;
};

}  // namespace platform
