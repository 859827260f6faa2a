#include "platform/ui/images/PngBandEncoder.h"

#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace platform {
namespace {

using Layout = PictureRows::Layout;

// Rows compressed at once. Each band starts its window afresh, so larger bands lose less and
// smaller ones hold less.
constexpr std::size_t kBandBytes = std::size_t(256) << 10;
// Bands in flight beyond one on each helper: one being decoded, one waiting to be written out.
constexpr std::size_t kBandsBeside = 2;

[[noreturn]] void failForPng(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void warnForPng(png_structp, png_const_charp) {}
void flushForPng(png_structp) {}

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

PngBandEncoder::PngBandEncoder(const PictureRows::Header& header, int compressionLevel,
                               bool runLengths, int threads, const Sink& sink, Deflater deflater)
    : header_(header),
      rowBytes_(std::size_t(header.width) * PictureRows::bytesPerPixel(header.layout)),
      pixelBytes_(PictureRows::bytesPerPixel(header.layout)),
      wide_(header.layout == Layout::rgb16 || header.layout == Layout::rgba16),
      level_(std::clamp(compressionLevel, 0, 9)),
      runLengths_(runLengths),
      deflater_(deflater),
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
  const std::size_t helpers = std::size_t(std::max(threads, 1));
  for (std::size_t i = 0; i < helpers + kBandsBeside; ++i) {
    auto band = std::make_unique<Band>();
    band->rows.resize(rowStride() * bandRows_);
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
    queued_.push_back(taken_);
    taken_ = nullptr;
  }
  changed_.notify_all();
}

void PngBandEncoder::work() {
  if (deflater_ == Deflater::igzip) {
    workWithIgzip();
  } else {
    workWithZlib();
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
  const bool initialised =
      deflateInit2(&stream, level_, Z_DEFLATED, -15, 8, runLengths_ ? Z_RLE : Z_FILTERED) == Z_OK;
  while (Band* band = nextBand()) {
    if (initialised) {
      filter(*band);
      compress(*band, &stream);
    } else {
      band->failed = true;
    }
    bandDone(*band);
  }
  if (initialised) deflateEnd(&stream);
}

void PngBandEncoder::workWithIgzip() {
  isal_zstream stream{};
  std::vector<std::uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
  while (Band* band = nextBand()) {
    filter(*band);
    compressWithIgzip(*band, &stream, levelBuffer);
    bandDone(*band);
  }
}

void PngBandEncoder::compressWithIgzip(Band& band, void* context,
                                       std::vector<std::uint8_t>& levelBuffer) {
  auto& stream = *static_cast<isal_zstream*>(context);
  band.compressed.clear();
  // The zlib stream's header leads the first band, as with zlib's bands.
  if (band.sequence == 0) band.compressed.append("\x78\x01", 2);
  const std::size_t start = band.compressed.size();
  // Room for a band that does not compress: stored blocks, their headers and the flush.
  band.compressed.resize(start + band.filteredBytes + band.filteredBytes / 64 + 1024);
  isal_deflate_init(&stream);
  stream.level = 1;
  stream.level_buf = levelBuffer.data();
  stream.level_buf_size = std::uint32_t(levelBuffer.size());
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.end_of_stream = band.last ? 1 : 0;
  stream.flush = band.last ? NO_FLUSH : SYNC_FLUSH;
  stream.next_in = band.rows.data();
  stream.avail_in = std::uint32_t(band.filteredBytes);
  stream.next_out = reinterpret_cast<std::uint8_t*>(band.compressed.data() + start);
  stream.avail_out = std::uint32_t(band.compressed.size() - start);
  const int status = isal_deflate(&stream);
  const bool whole =
      stream.avail_in == 0 && (band.last ? stream.internal_state.state == ZSTATE_END
                                         : stream.internal_state.state == ZSTATE_NEW_HDR);
  if (status != COMP_OK || !whole) {
    band.failed = true;
    return;
  }
  band.compressed.resize(band.compressed.size() - stream.avail_out);
}

void PngBandEncoder::filter(Band& band) {
  const std::size_t stride = rowStride();
  // 16-bit samples come in host order and are stored big-endian; each row is then Sub-filtered in
  // place, from its end, so every byte still subtracts its unfiltered neighbour.
  for (std::uint32_t r = 0; r < band.count; ++r) {
    std::uint8_t* row = band.rows.data() + std::size_t(r) * stride;
    row[0] = 1;  // Sub
    std::uint8_t* samples = row + 1;
    if (wide_) {
      for (std::size_t i = 0; i < rowBytes_; i += 2) {
        std::uint16_t sample;
        std::memcpy(&sample, samples + i, 2);
        samples[i] = std::uint8_t(sample >> 8);
        samples[i + 1] = std::uint8_t(sample);
      }
    }
    for (std::size_t i = rowBytes_; i-- > pixelBytes_;) samples[i] -= samples[i - pixelBytes_];
  }
  band.filteredBytes = stride * band.count;
  band.checksum = std::uint32_t(adler32(1, band.rows.data(), uInt(band.filteredBytes)));
}

void PngBandEncoder::compress(Band& band, void* context) {
  auto& stream = *static_cast<z_stream*>(context);
  band.compressed.clear();
  if (deflateReset(&stream) != Z_OK) {
    band.failed = true;
    return;
  }
  // The zlib stream's header leads the first band (a 32 KiB window, deflate; the level it names is
  // only a hint to readers).
  if (band.sequence == 0) band.compressed.append("\x78\x01", 2);
  const std::size_t start = band.compressed.size();
  band.compressed.resize(start + deflateBound(&stream, uLong(band.filteredBytes)) + 64);
  stream.next_in = band.rows.data();
  stream.avail_in = uInt(band.filteredBytes);
  stream.next_out = reinterpret_cast<Bytef*>(band.compressed.data() + start);
  stream.avail_out = uInt(band.compressed.size() - start);
  const int flush = band.last ? Z_FINISH : Z_SYNC_FLUSH;
  const int status = deflate(&stream, flush);
  if ((band.last ? status != Z_STREAM_END : status != Z_OK) || stream.avail_in != 0) {
    band.failed = true;
    return;
  }
  band.compressed.resize(band.compressed.size() - stream.avail_out);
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
