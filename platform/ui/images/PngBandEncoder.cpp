#include "platform/ui/images/PngBandEncoder.h"

#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

using Layout = PictureRows::Layout;

// Rows compressed at once. Each band starts its window afresh, so larger bands lose less and
// smaller ones hold less.
constexpr std::size_t kBandBytes = std::size_t(256) << 10;
// What zlib is tried on, in a band, to choose who deflates it: enough rows to show how the band
// compresses, a sixteenth of it. zlib takes the band when it leaves at most a sixth of the
// sample: there (smooth gradients, flat areas) its run lengths beat igzip, and past it (text,
// dithering, noise) igzip is the smaller or the faster. Trying igzip on the sample as well costs
// more than it saves: the helpers' filtering and deflating slow by half after it.
constexpr std::size_t kSampleBytes = std::size_t(16) << 10;
constexpr std::size_t kZlibTakesAtMost = 6;
// Bands in flight beyond one on each helper: one being decoded, one waiting to be written out.
constexpr std::size_t kBandsBeside = 2;

[[noreturn]] void failForPng(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void warnForPng(png_structp, png_const_charp) {}
void flushForPng(png_structp) {}

using Filter = PngBandEncoder::Filter;

// PNG's filter type bytes.
constexpr std::uint8_t typeOf(Filter filter) {
  switch (filter) {
    case Filter::none:
      return 0;
    case Filter::sub:
    case Filter::adaptive:
      break;
    case Filter::up:
      return 2;
    case Filter::average:
      return 3;
    case Filter::paeth:
      return 4;
  }
  return 1;
}

// Paeth's predictor in 16-bit lanes, with no branch, so its loops run many bytes a step.
inline std::uint8_t paethOf(std::uint8_t left, std::uint8_t above, std::uint8_t upperLeft) {
  auto toLeft = std::int16_t(above - upperLeft);
  auto toAbove = std::int16_t(left - upperLeft);
  auto toUpperLeft = std::int16_t(toLeft + toAbove);
  toLeft = toLeft < 0 ? std::int16_t(-toLeft) : toLeft;
  toAbove = toAbove < 0 ? std::int16_t(-toAbove) : toAbove;
  toUpperLeft = toUpperLeft < 0 ? std::int16_t(-toUpperLeft) : toUpperLeft;
  const std::uint8_t otherwise = toAbove <= toUpperLeft ? above : upperLeft;
  return toLeft <= toAbove && toLeft <= toUpperLeft ? left : otherwise;
}

// What a byte is predicted by, its left and upper-left neighbours 0 before the first pixel. In
// bytes throughout (the average without a carry), so the loops below run many bytes a step.
template <Filter kFilter>
inline std::uint8_t predicted(std::uint8_t left, std::uint8_t above, std::uint8_t upperLeft) {
  if constexpr (kFilter == Filter::sub) return left;
  if constexpr (kFilter == Filter::up) return above;
  if constexpr (kFilter == Filter::average) {
    return std::uint8_t((left & above) + ((left ^ above) >> 1));
  }
  if constexpr (kFilter == Filter::paeth) return paethOf(left, above, upperLeft);
  return 0;
}

// A filtered byte's size taken as signed, |-128..127|.
inline std::uint8_t magnitudeOf(std::uint8_t residual) {
  const auto negated = std::uint8_t(-residual);
  return residual < negated ? residual : negated;
}

// The sum of a row's filtered bytes taken as signed: libpng's measure of which filter leaves the
// least for deflate. Summed in 16 bits a piece (256 bytes of at most 128 each fit), which halves
// the widening work; every row sums to under 2^32 (16,384 pixels of 8 bytes).
template <Filter kFilter>
std::uint32_t costOf(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                     std::size_t pixel) {
  constexpr std::size_t kPiece = 256;
  std::uint32_t cost = 0;
  const std::size_t lead = std::min(pixel, bytes);
  for (std::size_t i = 0; i < lead; ++i) {
    cost += magnitudeOf(std::uint8_t(row[i] - predicted<kFilter>(0, above[i], 0)));
  }
  for (std::size_t start = lead; start < bytes; start += kPiece) {
    const std::size_t end = std::min(bytes, start + kPiece);
    std::uint16_t piece = 0;
    for (std::size_t i = start; i < end; ++i) {
      piece = std::uint16_t(piece + magnitudeOf(std::uint8_t(
                                        row[i] - predicted<kFilter>(row[i - pixel], above[i],
                                                                    above[i - pixel]))));
    }
    cost += piece;
  }
  return cost;
}

// The row filtered into `out`.
template <Filter kFilter>
void applyTo(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
             std::size_t pixel, std::uint8_t* out) {
  const std::size_t lead = std::min(pixel, bytes);
  for (std::size_t i = 0; i < lead; ++i) {
    out[i] = std::uint8_t(row[i] - predicted<kFilter>(0, above[i], 0));
  }
  for (std::size_t i = lead; i < bytes; ++i) {
    out[i] = std::uint8_t(row[i] - predicted<kFilter>(row[i - pixel], above[i], above[i - pixel]));
  }
}

void applyTo(Filter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
             std::size_t pixel, std::uint8_t* out) {
  switch (filter) {
    case Filter::none:
    case Filter::adaptive:
      std::memcpy(out, row, bytes);
      break;
    case Filter::sub:
      applyTo<Filter::sub>(row, above, bytes, pixel, out);
      break;
    case Filter::up:
      applyTo<Filter::up>(row, above, bytes, pixel, out);
      break;
    case Filter::average:
      applyTo<Filter::average>(row, above, bytes, pixel, out);
      break;
    case Filter::paeth:
      applyTo<Filter::paeth>(row, above, bytes, pixel, out);
      break;
  }
}

// The filter that leaves a row the least, in libpng's order on ties.
Filter cheapestFor(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                   std::size_t pixel) {
  Filter best = Filter::none;
  std::uint32_t least = costOf<Filter::none>(row, above, bytes, pixel);
  const auto consider = [&](Filter filter, std::uint32_t cost) {
    if (cost < least) {
      least = cost;
      best = filter;
    }
  };
  consider(Filter::sub, costOf<Filter::sub>(row, above, bytes, pixel));
  consider(Filter::up, costOf<Filter::up>(row, above, bytes, pixel));
  consider(Filter::average, costOf<Filter::average>(row, above, bytes, pixel));
  consider(Filter::paeth, costOf<Filter::paeth>(row, above, bytes, pixel));
  return best;
}

}  // namespace

struct PngBandEncoder::Band {
  std::vector<std::uint8_t> rows;
  std::uint32_t count = 0;
  std::uint64_t sequence = 0;
  bool last = false;
  bool inFlight = false;
  bool done = false;
  bool failed = false;
  std::string compressed;
  std::uint32_t checksum = 1;
  std::size_t filteredBytes = 0;
  // The row above the band's first, unfiltered (zeros above the picture's first row).
  std::vector<std::uint8_t> above;
};

// libpng's write state, over the encoder's sink.
struct PngBandEncoder::Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const Sink* sink = nullptr;
  bool failed = false;
  ~Writer() {
    if (png) png_destroy_write_struct(&png, &info);
  }
  // The signature and IHDR; false when libpng fails or the sink refuses them.
  bool begin(const PictureRows::Header& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, this, write, flushForPng);
    png_set_IHDR(png, info, header.width, header.height,
                 header.layout == Layout::rgb16 || header.layout == Layout::rgba16 ? 16 : 8,
                 colorTypeOf(header.layout), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return !failed;
  }
  static int colorTypeOf(Layout layout) {
    switch (layout) {
      case Layout::g8:
        return PNG_COLOR_TYPE_GRAY;
      case Layout::rgba8:
      case Layout::rgba16:
        return PNG_COLOR_TYPE_RGB_ALPHA;
      case Layout::rgb8:
      case Layout::rgb16:
        break;
    }
    return PNG_COLOR_TYPE_RGB;
  }
  static void write(png_structp png, png_bytep data, png_size_t length) {
    auto& writer = *static_cast<Writer*>(png_get_io_ptr(png));
    if (writer.failed) return;
    writer.failed = !(*writer.sink)(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
  }
};

PngBandEncoder::PngBandEncoder(const PictureRows::Header& header, const Options& options,
                               const Sink& sink)
    : header_(header),
      rowBytes_(std::size_t(header.width) * PictureRows::bytesPerPixel(header.layout)),
      pixelBytes_(PictureRows::bytesPerPixel(header.layout)),
      wide_(header.layout == Layout::rgb16 || header.layout == Layout::rgba16),
      options_(options),
      sink_(sink),
      writer_(std::make_unique<Writer>()) {
  bandRows_ = std::uint32_t(
      std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(rowStride(), 1), 1, 1024));
  writer_->sink = &sink_;
  writer_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failForPng, warnForPng);
  if (!writer_->png) return;
  writer_->info = png_create_info_struct(writer_->png);
  if (!writer_->info) return;
  if (!writer_->begin(header)) {
    writeFailed_ = writer_->failed;
    return;
  }
  options_.zlibLevel = std::clamp(options_.zlibLevel, 0, 9);
  options_.igzipLevel = std::clamp(options_.igzipLevel, 0, 3);
  const std::size_t helpers = std::size_t(std::max(options_.threads, 1));
  rowAbove_.assign(rowBytes_, 0);
  for (std::size_t i = 0; i < helpers + kBandsBeside; ++i) {
    auto band = std::make_unique<Band>();
    band->rows.resize(rowStride() * bandRows_);
    band->above.resize(rowBytes_);
    bands_.push_back(std::move(band));
  }
  for (std::size_t i = 0; i < helpers; ++i) workers_.emplace_back([this] { work(); });
  ready_ = true;
}

PngBandEncoder::~PngBandEncoder() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& worker : workers_) worker.join();
}

std::uint8_t* PngBandEncoder::take() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!writeDone(lock)) return nullptr;
    for (auto& band : bands_) {
      if (!band->inFlight) {
        band->inFlight = true;
        band->done = false;
        band->failed = false;
        taken_ = band.get();
        return band->rows.data() + 1;
      }
    }
    changed_.wait(lock);
  }
}

void PngBandEncoder::give(std::uint32_t rows) {
  {
    const std::lock_guard lock(mutex_);
    taken_->count = rows;
    taken_->sequence = nextToGive_++;
    rowsGiven_ += rows;
    taken_->last = rowsGiven_ >= header_.height;
    if (rows > 0 && options_.filter != Filter::sub && options_.filter != Filter::none) {
      // Copied here, in order, for the band before may be filtered in place meanwhile.
      std::copy(rowAbove_.begin(), rowAbove_.end(), taken_->above.begin());
      const std::uint8_t* lastRow = taken_->rows.data() + std::size_t(rows - 1) * rowStride() + 1;
      std::copy(lastRow, lastRow + rowBytes_, rowAbove_.begin());
    }
    queued_.push_back(taken_);
    taken_ = nullptr;
  }
  changed_.notify_all();
}

void PngBandEncoder::work() {
  if (options_.deflater == Deflater::zlib) {
    workWithZlib();
  } else {
    workWithIgzip();
  }
}

PngBandEncoder::Band* PngBandEncoder::nextBand() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
  if (queued_.empty()) return nullptr;
  Band* band = queued_.front();
  queued_.pop_front();
  return band;
}

void PngBandEncoder::bandDone(Band& band) {
  {
    const std::lock_guard lock(mutex_);
    band.done = true;
  }
  changed_.notify_all();
}

void PngBandEncoder::workWithZlib() {
  z_stream stream{};
  const bool initialised = deflateInit2(&stream, options_.zlibLevel, Z_DEFLATED, -15, 8,
                                        options_.runLengths ? Z_RLE : Z_FILTERED) == Z_OK;
  std::vector<std::uint8_t> scratch(rowBytes_);
  while (Band* band = nextBand()) {
    if (initialised) {
      filter(*band, scratch);
      band->failed = !compress(
          Piece{band->rows.data(), band->filteredBytes, band->sequence == 0, band->last}, &stream,
          band->compressed);
    } else {
      band->failed = true;
    }
    bandDone(*band);
  }
  if (initialised) deflateEnd(&stream);
}

namespace {

std::size_t igzipLevelBytes(int level) {
  switch (level) {
    case 0:
      return ISAL_DEF_LVL0_DEFAULT;
    case 1:
      break;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    case 3:
      return ISAL_DEF_LVL3_DEFAULT;
  }
  return ISAL_DEF_LVL1_DEFAULT;
}

}  // namespace

void PngBandEncoder::workWithIgzip() {
  isal_zstream stream{};
  std::vector<std::uint8_t> levelBuffer(igzipLevelBytes(options_.igzipLevel));
  z_stream zlibStream{};
  const bool zlibReady = options_.deflater == Deflater::igzipOrZlib &&
                         deflateInit2(&zlibStream, options_.zlibLevel, Z_DEFLATED, -15, 8,
                                      options_.runLengths ? Z_RLE : Z_FILTERED) == Z_OK;
  std::string tried;
  std::vector<std::uint8_t> scratch(rowBytes_);
  while (Band* band = nextBand()) {
    filter(*band, scratch);
    const Piece whole{band->rows.data(), band->filteredBytes, band->sequence == 0, band->last};
    bool byZlib = false;
    if (zlibReady && band->filteredBytes > 2 * kSampleBytes) {
      // The middle of the band, away from the picture's edges and the band's first rows.
      const Piece sample{whole.data + (whole.bytes - kSampleBytes) / 2, kSampleBytes, false,
                         false};
      byZlib = compress(sample, &zlibStream, tried) &&
               tried.size() * kZlibTakesAtMost <= kSampleBytes;
      band->failed = byZlib ? !compress(whole, &zlibStream, band->compressed)
                            : !compressWithIgzip(whole, &stream, levelBuffer, band->compressed);
    } else if (zlibReady) {
      // A band no larger than a sample or two is deflated both ways, the smaller kept.
      band->failed = !compressWithIgzip(whole, &stream, levelBuffer, band->compressed);
      if (!band->failed && compress(whole, &zlibStream, tried) &&
          tried.size() < band->compressed.size()) {
        band->compressed.swap(tried);
      }
    } else {
      band->failed = !compressWithIgzip(whole, &stream, levelBuffer, band->compressed);
    }
    bandDone(*band);
  }
  if (zlibReady) deflateEnd(&zlibStream);
}

bool PngBandEncoder::compressWithIgzip(const Piece& piece, void* context,
                                       std::vector<std::uint8_t>& levelBuffer, std::string& out) {
  auto& stream = *static_cast<isal_zstream*>(context);
  out.clear();
  // The zlib stream's header leads the first band, as with zlib's bands.
  if (piece.first) out.append("\x78\x01", 2);
  const std::size_t start = out.size();
  // Room for a band that does not compress: stored blocks, their headers and the flush.
  out.resize(start + piece.bytes + piece.bytes / 64 + 1024);
  isal_deflate_init(&stream);
  stream.level = std::uint32_t(options_.igzipLevel);
  stream.level_buf = levelBuffer.data();
  stream.level_buf_size = std::uint32_t(levelBuffer.size());
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.end_of_stream = piece.last ? 1 : 0;
  stream.flush = piece.last ? NO_FLUSH : SYNC_FLUSH;
  stream.next_in = const_cast<std::uint8_t*>(piece.data);
  stream.avail_in = std::uint32_t(piece.bytes);
  stream.next_out = reinterpret_cast<std::uint8_t*>(out.data() + start);
  stream.avail_out = std::uint32_t(out.size() - start);
  const int status = isal_deflate(&stream);
  const bool whole =
      stream.avail_in == 0 && (piece.last ? stream.internal_state.state == ZSTATE_END
                                          : stream.internal_state.state == ZSTATE_NEW_HDR);
  if (status != COMP_OK || !whole) return false;
  out.resize(out.size() - stream.avail_out);
  return true;
}

void PngBandEncoder::filter(Band& band, std::vector<std::uint8_t>& scratch) {
  const std::size_t stride = rowStride();
  // 16-bit samples come in host order and are stored big-endian, the row above as well.
  if (wide_) {
    const auto toBigEndian = [&](std::uint8_t* samples) {
      for (std::size_t i = 0; i < rowBytes_; i += 2) {
        std::uint16_t sample;
        std::memcpy(&sample, samples + i, 2);
        samples[i] = std::uint8_t(sample >> 8);
        samples[i + 1] = std::uint8_t(sample);
      }
    };
    for (std::uint32_t r = 0; r < band.count; ++r) toBigEndian(band.rows.data() + r * stride + 1);
    if (options_.filter != Filter::sub && options_.filter != Filter::none && band.sequence > 0) {
      toBigEndian(band.above.data());
    }
  }
  // From the last row up, so each row is filtered against the one above while that one is still
  // unfiltered; each through `scratch`, which lets the loops run forwards many bytes a step.
  for (std::uint32_t r = band.count; r-- > 0;) {
    std::uint8_t* row = band.rows.data() + std::size_t(r) * stride;
    std::uint8_t* samples = row + 1;
    const std::uint8_t* above = r > 0 ? samples - stride : band.above.data();
    Filter chosen = options_.filter;
    if (chosen == Filter::adaptive) chosen = cheapestFor(samples, above, rowBytes_, pixelBytes_);
    row[0] = typeOf(chosen);
    if (chosen == Filter::none) continue;
    applyTo(chosen, samples, above, rowBytes_, pixelBytes_, scratch.data());
    std::memcpy(samples, scratch.data(), rowBytes_);
  }
  band.filteredBytes = stride * band.count;
  band.checksum = std::uint32_t(adler32(1, band.rows.data(), uInt(band.filteredBytes)));
}

bool PngBandEncoder::compress(const Piece& piece, void* context, std::string& out) {
  auto& stream = *static_cast<z_stream*>(context);
  out.clear();
  if (deflateReset(&stream) != Z_OK) return false;
  // The zlib stream's header leads the first band (a 32 KiB window, deflate; the level it names is
  // only a hint to readers).
  if (piece.first) out.append("\x78\x01", 2);
  const std::size_t start = out.size();
  out.resize(start + deflateBound(&stream, uLong(piece.bytes)) + 64);
  stream.next_in = const_cast<Bytef*>(piece.data);
  stream.avail_in = uInt(piece.bytes);
  stream.next_out = reinterpret_cast<Bytef*>(out.data() + start);
  stream.avail_out = uInt(out.size() - start);
  const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
  const int status = deflate(&stream, flush);
  if ((piece.last ? status != Z_STREAM_END : status != Z_OK) || stream.avail_in != 0) return false;
  out.resize(out.size() - stream.avail_out);
  return true;
}

bool PngBandEncoder::writeDone(std::unique_lock<std::mutex>& lock) {
  (void)lock;
  for (;;) {
    if (writeFailed_ || compressFailed_) return false;
    Band* next = nullptr;
    for (auto& band : bands_) {
      if (band->inFlight && band->done && band.get() != taken_ && band->sequence == nextToWrite_) {
        next = band.get();
      }
    }
    if (!next) return true;
    if (next->failed) {
      compressFailed_ = true;
      return false;
    }
    checksum_ =
        std::uint32_t(adler32_combine(checksum_, next->checksum, z_off_t(next->filteredBytes)));
    if (next->last) {
      const std::uint32_t sum = checksum_;
      const char trailer[4] = {char(sum >> 24), char(sum >> 16), char(sum >> 8), char(sum)};
      next->compressed.append(trailer, 4);
    }
    if (!writeChunk("IDAT", next->compressed)) return false;
    next->inFlight = false;
    next->done = false;
    ++nextToWrite_;
  }
}

bool PngBandEncoder::writeChunk(const char* type, const std::string& data) {
  if (setjmp(png_jmpbuf(writer_->png))) {
    writeFailed_ = true;
    return false;
  }
  png_write_chunk(writer_->png, reinterpret_cast<png_const_bytep>(type),
                  reinterpret_cast<png_const_bytep>(data.data()), data.size());
  if (writer_->failed) writeFailed_ = true;
  return !writeFailed_;
}

bool PngBandEncoder::finish() {
  if (!ready_) return false;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!writeDone(lock)) return false;
    if (nextToWrite_ == nextToGive_) break;
    changed_.wait(lock);
  }
  if (rowsGiven_ != header_.height) return false;
  return writeChunk("IEND", std::string());
}

}  // namespace platform
