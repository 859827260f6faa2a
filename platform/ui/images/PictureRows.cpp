#include "platform/ui/images/PictureRows.h"

#include <jpeglib.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegStart("\xFF\xD8\xFF", 3);

// Text and colour-profile chunks are inflated by the decoder; this keeps a small compressed chunk
// from growing into gigabytes of ancillary data.
constexpr std::size_t kAncillaryChunkLimit = std::size_t(64) << 20;

// The even rows of an interlaced PNG held at once. Adam7's first six passes fill exactly the even
// rows and its last pass is the odd rows in order, so the odd rows pass straight through and only
// the even ones wait for it: half the picture. A 1170 x 2532 RGBA screenshot (5.9 MB of even
// rows) is decoded once; a larger picture is gathered in bands, each over one more decode. 9 MiB
// takes a 12-megapixel RGB photo (17.4 MiB of even rows) in two bands where 6 took three, and
// keeps the widget under its limit with it.
constexpr std::size_t kInterlacedBandBytes = std::size_t(9) << 20;

// A baseline JPEG is decoded a few rows at a time; a progressive one needs every coefficient of
// the picture held until its last scan (two bytes a sample: three bytes a pixel at 4:2:0). Past
// this it is refused from its header, so the widget (with some 15 MiB in use by then) stays inside
// its 30 MiB: about 4 million pixels at 4:2:0, 2 million at 4:4:4. Camera photos are baseline.
constexpr std::uint64_t kJpegCoefficientLimit = std::uint64_t(12) << 20;
// What libjpeg may allocate in all: the coefficients above and its tables and row buffers.
constexpr long kJpegMemoryLimit = 16L << 20;
// Like TurboJPEG's LIMITSCANS: a progressive file of thousands of tiny scans takes minutes.
constexpr int kJpegMaxScans = 500;

constexpr std::size_t kReadPiece = 64 << 10;

// Reads the first bytes of a stream, as many as it has up to `room`.
std::size_t readUpTo(ReadableFile& file, char* into, std::size_t room) {
  std::size_t got = 0;
  while (got < room) {
    const auto n = file.read(into + got, room - got);
    if (!n || *n == 0) break;
    got += *n;
  }
  return got;
}

// ---- PNG ----

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// libspng's reads are exact: a short file is an end of stream, a failed read an error.
int readForSpng(spng_ctx*, void* user, void* into, std::size_t length) {
  auto& file = *static_cast<ReadableFile*>(user);
  auto* at = static_cast<char*>(into);
  std::size_t got = 0;
  while (got < length) {
    const auto n = file.read(at + got, length - got);
    if (!n) return SPNG_IO_ERROR;
    if (*n == 0) return SPNG_IO_EOF;
    got += *n;
  }
  return 0;
}

class PngRows final : public PictureRows {
 public:
  // The decoder at its header; with `decode`, ready for its first row.
  static std::unique_ptr<PngRows> begin(const Opener& open, bool decode, std::uint64_t maxPixels,
                                        Refusal& refusal) {
    auto rows = std::unique_ptr<PngRows>(new PngRows(open));
    refusal = rows->start(false, maxPixels);
    // Too large still says how large, from its header.
    if (refusal == Refusal::tooLarge) return rows;
    if (refusal != Refusal::none) return nullptr;
    if (decode && !rows->startDecoding()) {
      refusal = Refusal::notPicture;
      return nullptr;
    }
    return rows;
  }

  std::optional<std::uint32_t> read(std::uint8_t* into, std::uint32_t maxRows) override {
    if (failed_) return std::nullopt;
    std::uint32_t given = 0;
    while (given < maxRows && rowsRead_ < header_.height) {
      std::uint8_t* out = into + std::size_t(given) * rowBytes();
      const bool ok = header_.interlaced ? nextInterlacedRow(out) : nextRow(out);
      if (!ok) {
        failed_ = true;
        return std::nullopt;
      }
      ++given;
      ++rowsRead_;
    }
    return given;
  }

 private:
  explicit PngRows(Opener open) : PictureRows(Header{}), open_(std::move(open)) {}

  // Opens the bytes and reads the header and the chunks before the pixels.
  Refusal start(bool again, std::uint64_t maxPixels) {
    file_ = open_();
    if (!file_) return Refusal::unreadable;
    char signature[8];
    if (readUpTo(*file_, signature, 8) != 8 || std::string_view(signature, 8) != kPngSignature) {
      return Refusal::notPicture;
    }
    // The signature is handed back to libspng through a reader that replays it.
    replay_ = std::make_unique<Replay>(std::string(signature, 8), *file_);
    context_.reset(spng_ctx_new(0));
    if (!context_) return Refusal::notPicture;
    spng_set_chunk_limits(context_.get(), kAncillaryChunkLimit, kAncillaryChunkLimit);
    spng_ihdr ihdr{};
    if (spng_set_png_stream(context_.get(), readForSpng, replay_.get()) != 0 ||
        spng_get_ihdr(context_.get(), &ihdr) != 0 || ihdr.width == 0 || ihdr.height == 0) {
      return Refusal::notPicture;
    }
    if (again) {
      return ihdr.width == header_.width && ihdr.height == header_.height ? Refusal::none
                                                                          : Refusal::notPicture;
    }
    if (ihdr.width > kMaxSide || ihdr.height > kMaxSide ||
        std::uint64_t(ihdr.width) * ihdr.height > std::min(maxPixels, kMaxPixels)) {
      header_.width = ihdr.width;
      header_.height = ihdr.height;
      return Refusal::tooLarge;
    }
    header_.width = ihdr.width;
    header_.height = ihdr.height;
    header_.format = Format::png;
    header_.interlaced = ihdr.interlace_method != 0;
    spng_trns trns{};
    const bool keyed = spng_get_trns(context_.get(), &trns) == 0;
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || keyed;
    if (ihdr.bit_depth == 16) {
      format_ = SPNG_FMT_RGBA16;
      header_.layout = alpha ? Layout::rgba16 : Layout::rgb16;
    } else if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && !keyed) {
      format_ = SPNG_FMT_G8;
      header_.layout = Layout::g8;
    } else {
      format_ = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
      header_.layout = alpha ? Layout::rgba8 : Layout::rgb8;
    }
    decodedRowBytes_ =
        std::size_t(header_.width) * (format_ == SPNG_FMT_RGBA16 ? 8 : bytesPerPixel(header_.layout));
    return Refusal::none;
  }

  bool startDecoding() {
    if (spng_decode_image(context_.get(), nullptr, 0, format_,
                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
      return false;
    }
    if (header_.layout == Layout::rgb16 || header_.interlaced) {
      scratch_.resize(decodedRowBytes_);
    }
    return true;
  }

  bool decodeInto(std::uint8_t* row) {
    const int error = spng_decode_row(context_.get(), row, decodedRowBytes_);
    return error == 0 || error == SPNG_EOI;
  }

  // Opaque 16-bit rows come from libspng with an alpha channel of their own.
  void fromDecoded(const std::uint8_t* decoded, std::uint8_t* out) const {
    if (header_.layout != Layout::rgb16) {
      std::memcpy(out, decoded, rowBytes());
      return;
    }
    for (std::uint32_t x = 0; x < header_.width; ++x) std::memcpy(out + x * 6, decoded + x * 8, 6);
  }

  bool nextRow(std::uint8_t* out) {
    if (header_.layout != Layout::rgb16) return decodeInto(out);
    if (!decodeInto(scratch_.data())) return false;
    fromDecoded(scratch_.data(), out);
    return true;
  }

  bool nextInterlacedRow(std::uint8_t* out) {
    if (rowsRead_ >= bandFirst_ + bandRows_ || even_.empty()) {
      if (!gatherBand(rowsRead_)) return false;
    }
    if ((rowsRead_ - bandFirst_) % 2 == 0) {
      fromDecoded(even_.data() + std::size_t((rowsRead_ - bandFirst_) / 2) * decodedRowBytes_, out);
      return true;
    }
    // An odd row: the last pass's next rows, those above the band passed over.
    const bool direct = header_.layout != Layout::rgb16;
    for (;;) {
      spng_row_info info{};
      if (decodeEnded_ || spng_get_row_info(context_.get(), &info) != 0 || info.pass != 6) {
        return false;
      }
      const bool wanted = info.row_num == rowsRead_;
      std::uint8_t* target = wanted && direct ? out : scratch_.data();
      const int error = spng_decode_row(context_.get(), target, decodedRowBytes_);
      if (error == SPNG_EOI) {
        decodeEnded_ = true;
      } else if (error != 0) {
        return false;
      }
      if (!wanted) {
        if (decodeEnded_) return false;
        continue;
      }
      if (!direct) fromDecoded(scratch_.data(), out);
      return true;
    }
  }

  // Decodes the first six passes of the file (once more, after the first band), keeping the even
  // rows from `first` (an even row) on that fit in a band. libspng writes each pass's pixels into
  // their columns of the row it is given, so the even rows fill up pass by pass in place; the odd
  // rows of the band are decoded as they are asked for.
  bool gatherBand(std::uint32_t first) {
    if (!even_.empty() && !(start(true, kMaxPixels) == Refusal::none && startDecoding())) {
      return false;
    }
    decodeEnded_ = false;
    bandFirst_ = first;
    const std::size_t evenRows = std::clamp<std::size_t>(kInterlacedBandBytes / decodedRowBytes_, 1,
                                                         (header_.height - first + 1) / 2);
    bandRows_ = std::min<std::uint32_t>(std::uint32_t(evenRows * 2), header_.height - first);
    even_.assign(evenRows * decodedRowBytes_, 0);
    for (;;) {
      spng_row_info info{};
      const int where = spng_get_row_info(context_.get(), &info);
      // A picture one row high has no last pass: its decode ends in an earlier one, after a row
      // decoded without error.
      if (where == SPNG_EOI) {
        decodeEnded_ = true;
        return true;
      }
      if (where != 0) return false;
      if (info.pass == 6) return true;
      const bool inBand = info.row_num >= bandFirst_ && info.row_num < bandFirst_ + bandRows_;
      std::uint8_t* target =
          inBand ? even_.data() + std::size_t((info.row_num - bandFirst_) / 2) * decodedRowBytes_
                 : scratch_.data();
      const int error = spng_decode_row(context_.get(), target, decodedRowBytes_);
      if (error == SPNG_EOI) {
        decodeEnded_ = true;
        return true;
      }
      if (error != 0) return false;
    }
  }

  // The bytes read to tell the format, given back before the rest.
  class Replay final : public ReadableFile {
   public:
    Replay(std::string head, ReadableFile& rest) : head_(std::move(head)), rest_(rest) {}
    std::optional<std::size_t> read(char* into, std::size_t room) override {
      if (at_ < head_.size()) {
        const std::size_t n = std::min(room, head_.size() - at_);
        std::memcpy(into, head_.data() + at_, n);
        at_ += n;
        return n;
      }
      return rest_.read(into, room);
    }

   private:
    std::string head_;
    std::size_t at_ = 0;
    ReadableFile& rest_;
  };

  Opener open_;
  std::unique_ptr<ReadableFile> file_;
  std::unique_ptr<Replay> replay_;
  Context context_;
  int format_ = SPNG_FMT_RGB8;
  std::size_t decodedRowBytes_ = 0;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> even_;
  std::uint32_t bandFirst_ = 0;
  std::uint32_t bandRows_ = 0;
  bool decodeEnded_ = false;
  bool failed_ = false;
};

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void failJpeg(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings (a file cut short, a damaged segment) fail the decode, so a cut-off photo is never
// kept half grey.
void warnJpeg(j_common_ptr info, int level) {
  if (level < 0) failJpeg(info);
}

void quietJpeg(j_common_ptr) {}

void limitScans(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kJpegMaxScans) failJpeg(info);
}

struct JpegSource {
  jpeg_source_mgr manager;
  ReadableFile* file = nullptr;
  std::array<JOCTET, kReadPiece> buffer;
};

void initSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  const auto n = source->file->read(reinterpret_cast<char*>(source->buffer.data()),
                                    source->buffer.size());
  // The end came before the picture did, or the bytes could not be read.
  if (!n || *n == 0) failJpeg(reinterpret_cast<j_common_ptr>(info));
  source->manager.next_input_byte = source->buffer.data();
  source->manager.bytes_in_buffer = *n;
  return TRUE;
}

void skipSource(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  while (count > 0) {
    if (source->manager.bytes_in_buffer == 0) fillSource(info);
    const long n = std::min<long>(count, long(source->manager.bytes_in_buffer));
    source->manager.next_input_byte += n;
    source->manager.bytes_in_buffer -= std::size_t(n);
    count -= n;
  }
}

void termSource(j_decompress_ptr) {}

class JpegRows final : public PictureRows {
 public:
  static std::unique_ptr<JpegRows> begin(const Opener& open, bool decode, std::uint64_t maxPixels,
                                         Refusal& refusal) {
    auto file = open();
    if (!file) {
      refusal = Refusal::unreadable;
      return nullptr;
    }
    auto rows = std::unique_ptr<JpegRows>(new JpegRows(std::move(file)));
    refusal = rows->start(decode, maxPixels);
    if (refusal == Refusal::none || refusal == Refusal::tooLarge) return rows;
    return nullptr;
  }

  ~JpegRows() override {
    if (created_) jpeg_destroy_decompress(&info_);
  }

  std::optional<std::uint32_t> read(std::uint8_t* into, std::uint32_t maxRows) override {
    if (failed_) return std::nullopt;
    if (setjmp(error_.jump)) {
      failed_ = true;
      return std::nullopt;
    }
    std::uint32_t given = 0;
    while (given < maxRows && info_.output_scanline < info_.output_height) {
      std::array<JSAMPROW, kRowsAtOnce> rows{};
      const std::uint32_t want = std::min<std::uint32_t>(maxRows - given, kRowsAtOnce);
      for (std::uint32_t i = 0; i < want; ++i) {
        rows[i] = cmyk_ ? cmykRows_.data() + std::size_t(i) * header_.width * 4
                        : into + std::size_t(given + i) * rowBytes();
      }
      const JDIMENSION got = jpeg_read_scanlines(&info_, rows.data(), want);
      if (got == 0) {
        failed_ = true;
        return std::nullopt;
      }
      if (cmyk_) {
        for (JDIMENSION i = 0; i < got; ++i) {
          toRgb(rows[i], into + std::size_t(given + i) * rowBytes());
        }
      }
      given += got;
    }
    rowsRead_ += given;
    // The rest of the file is read too, so damage after the last row is not let through.
    if (info_.output_scanline >= info_.output_height && !finished_) {
      finished_ = true;
      jpeg_finish_decompress(&info_);
    }
    return given;
  }

 private:
  static constexpr std::uint32_t kRowsAtOnce = 16;

  explicit JpegRows(std::unique_ptr<ReadableFile> file)
      : PictureRows(Header{}), file_(std::move(file)) {}

  Refusal start(bool decode, std::uint64_t maxPixels) {
    info_.err = jpeg_std_error(&error_.manager);
    error_.manager.error_exit = failJpeg;
    error_.manager.emit_message = warnJpeg;
    error_.manager.output_message = quietJpeg;
    if (setjmp(error_.jump)) return created_ ? Refusal::notPicture : Refusal::unreadable;
    jpeg_create_decompress(&info_);
    created_ = true;
    info_.mem->max_memory_to_use = kJpegMemoryLimit;
    source_.file = file_.get();
    source_.manager.init_source = initSource;
    source_.manager.fill_input_buffer = fillSource;
    source_.manager.skip_input_data = skipSource;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = termSource;
    source_.manager.bytes_in_buffer = 0;
    source_.manager.next_input_byte = nullptr;
    info_.src = &source_.manager;
    progress_.progress_monitor = limitScans;
    info_.progress = &progress_;
    if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) return Refusal::notPicture;
    header_.width = info_.image_width;
    header_.height = info_.image_height;
    header_.format = Format::jpeg;
    if (header_.width == 0 || header_.height == 0) return Refusal::notPicture;
    if (header_.width > kMaxSide || header_.height > kMaxSide ||
        std::uint64_t(header_.width) * header_.height > std::min(maxPixels, kMaxPixels)) {
      return Refusal::tooLarge;
    }
    if (jpeg_has_multiple_scans(&info_)) {
      std::uint64_t coefficients = 0;
      for (int c = 0; c < info_.num_components; ++c) {
        const jpeg_component_info& component = info_.comp_info[c];
        coefficients += std::uint64_t(component.width_in_blocks) * component.height_in_blocks *
                        DCTSIZE2 * sizeof(JCOEF);
      }
      if (coefficients > kJpegCoefficientLimit) return Refusal::tooLarge;
    }
    switch (info_.jpeg_color_space) {
      case JCS_GRAYSCALE:
        info_.out_color_space = JCS_GRAYSCALE;
        header_.layout = Layout::g8;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        info_.out_color_space = JCS_CMYK;
        header_.layout = Layout::rgb8;
        cmyk_ = true;
        // Adobe's writers, nearly all of them, store CMYK inverted (0 is full ink).
        invertedCmyk_ = info_.saw_Adobe_marker;
        break;
      default:
        info_.out_color_space = JCS_RGB;
        header_.layout = Layout::rgb8;
        break;
    }
    if (!decode) return Refusal::none;
    if (!jpeg_start_decompress(&info_)) return Refusal::notPicture;
    if (cmyk_) cmykRows_.resize(std::size_t(kRowsAtOnce) * header_.width * 4);
    return Refusal::none;
  }

  // Ink multiplies away the light: each channel is what its ink and the black leave of white.
  void toRgb(const std::uint8_t* cmyk, std::uint8_t* rgb) const {
    for (std::uint32_t x = 0; x < header_.width; ++x, cmyk += 4, rgb += 3) {
      unsigned k = cmyk[3];
      unsigned c[3] = {cmyk[0], cmyk[1], cmyk[2]};
      if (!invertedCmyk_) {
        k = 255 - k;
        for (unsigned& v : c) v = 255 - v;
      }
      for (int i = 0; i < 3; ++i) rgb[i] = std::uint8_t((c[i] * k + 127) / 255);
    }
  }

  std::unique_ptr<ReadableFile> file_;
  jpeg_decompress_struct info_{};
  JpegError error_{};
  JpegSource source_{};
  jpeg_progress_mgr progress_{};
  std::vector<std::uint8_t> cmykRows_;
  bool created_ = false;
  bool cmyk_ = false;
  bool invertedCmyk_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

// Which format the bytes are in, told from their first bytes.
std::optional<PictureRows::Format> sniff(const PictureRows::Opener& open,
                                         PictureRows::Refusal& refusal) {
  auto file = open();
  if (!file) {
    refusal = PictureRows::Refusal::unreadable;
    return std::nullopt;
  }
  char head[8];
  const std::string_view seen(head, readUpTo(*file, head, sizeof head));
  if (seen.starts_with(kPngSignature)) return PictureRows::Format::png;
  if (seen.starts_with(kJpegStart)) return PictureRows::Format::jpeg;
  refusal = PictureRows::Refusal::notPicture;
  return std::nullopt;
}

std::unique_ptr<PictureRows> begin(const PictureRows::Opener& open, bool decode,
                                   std::uint64_t maxPixels, PictureRows::Refusal& refusal) {
  refusal = PictureRows::Refusal::none;
  const auto format = sniff(open, refusal);
  if (!format) return nullptr;
  if (*format == PictureRows::Format::png) return PngRows::begin(open, decode, maxPixels, refusal);
  return JpegRows::begin(open, decode, maxPixels, refusal);
}

}  // namespace

std::size_t PictureRows::bytesPerPixel(Layout layout) {
  switch (layout) {
    case Layout::g8: return 1;
    case Layout::rgb8: return 3;
    case Layout::rgba8: return 4;
    case Layout::rgb16: return 6;
    case Layout::rgba16: return 8;
  }
  return 4;
}

bool PictureRows::decodesWhole(const Opener& open, std::uint64_t maxPixels, Refusal* refusal) {
  Refusal why = Refusal::none;
  const auto rows = PictureRows::open(open, maxPixels, &why);
  if (refusal) *refusal = why;
  if (!rows) return false;
  const std::uint32_t perBand =
      std::uint32_t(std::clamp<std::size_t>((std::size_t(256) << 10) / rows->rowBytes(), 1, 256));
  std::vector<std::uint8_t> band(rows->rowBytes() * perBand);
  while (rows->rowsRead() < rows->header().height) {
    const auto got = rows->read(band.data(), perBand);
    if (!got || *got == 0) {
      if (refusal) *refusal = Refusal::notPicture;
      return false;
    }
  }
  return true;
}

namespace {

class BytesFile final : public ReadableFile {
 public:
  explicit BytesFile(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::size_t> read(char* into, std::size_t room) override {
    const std::size_t n = std::min(room, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

PictureRows::Opener PictureRows::bytes(std::string_view data) {
  return [data] { return std::make_unique<BytesFile>(data); };
}

std::optional<PictureRows::Header> PictureRows::readHeader(const Opener& open) {
  Refusal refusal = Refusal::none;
  const auto rows = begin(open, false, kMaxPixels, refusal);
  if (rows) return rows->header();
  return std::nullopt;
}

std::unique_ptr<PictureRows> PictureRows::open(Opener open, std::uint64_t maxPixels,
                                               Refusal* refusal) {
  Refusal why = Refusal::none;
  auto rows = begin(open, true, maxPixels, why);
  if (refusal) *refusal = why;
  if (why != Refusal::none) return nullptr;
  return rows;
}

}  // namespace platform
