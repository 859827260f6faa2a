/*
 * Turns a picture's rows into a lossless PNG payload and a JPEG thumbnail in one pass, and
 * compares two pictures row by row. The caller's thread decodes, adds each row to the thumbnail's
 * running averages and passes bands of rows to a compressor: either PngBandEncoder, or libspng on
 * one helper thread fed through a queue of three buffers. Compressed bytes gather in a PayloadOut,
 * which hands them to the caller's sink in large pieces. The compressor has to be finished (or its
 * thread joined) before the remaining bytes are flushed, and the thumbnail is encoded last, once
 * the payload is out.
 */
#include "platform/ui/images/PictureTranscoder.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/images/AreaWeights.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/images/PngBandEncoder.h"

namespace platform {
namespace {

using Layout = PictureRows::Layout;

// Rows decoded at once: enough to keep the decoder's loop warm, a few hundred KiB at most.
constexpr std::size_t kBandBytes = std::size_t(256) << 10;
// Payload bytes gathered before each write.
constexpr std::size_t kWriteBytes = std::size_t(256) << 10;

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

int filterChoice(PictureTranscoder::Settings::Filter filter) {
  using Filter = PictureTranscoder::Settings::Filter;
  switch (filter) {
    case Filter::none: return SPNG_FILTER_CHOICE_NONE;
    case Filter::sub: return SPNG_FILTER_CHOICE_SUB;
    case Filter::up: return SPNG_FILTER_CHOICE_UP;
    case Filter::average: return SPNG_FILTER_CHOICE_AVG;
    case Filter::paeth: return SPNG_FILTER_CHOICE_PAETH;
    case Filter::adaptive: return SPNG_FILTER_CHOICE_ALL;
  }
  // Reached only by a value outside the enumeration, which is treated as adaptive.
  return SPNG_FILTER_CHOICE_ALL;
}

// Levels are passed on as given, since PngBandEncoder clamps them itself. The strategy becomes a
// flag: runLengths sets it, filtered leaves it false.
PngBandEncoder::Options bandOptionsOf(const PictureTranscoder::Settings& settings) {
  using Settings = PictureTranscoder::Settings;
  PngBandEncoder::Options options;
  options.deflater = settings.deflater;
  options.filter = settings.filter;
  options.zlibLevel = settings.compressionLevel;
  options.runLengths = settings.strategy == Settings::Strategy::runLengths;
  options.igzipLevel = settings.igzipLevel;
  options.threads = settings.threads;
  return options;
}

// The payload's bytes on their way out, gathered into writes of a useful size.
struct PayloadOut {
  // Held by reference, so the sink must outlive this.
  const PictureTranscoder::Sink& sink;
  std::string pending;
  // Counted as bytes are gathered, not as the sink takes them, so it is the payload's size only
  // after the last flush has succeeded.
  std::uint64_t total = 0;
  // Stays set once the sink has refused a piece; flush() then returns false without calling the
  // sink again.
  bool failed = false;

  // With nothing pending the sink is not called, so it is not handed an empty piece. The pending
  // bytes are dropped whether or not the sink took them.
  bool flush() {
    if (pending.empty() || failed) return !failed;
    failed = !sink(pending);
    pending.clear();
    return !failed;
  }
};

int writeForSpng(spng_ctx*, void* user, void* data, std::size_t length) {
  auto& out = *static_cast<PayloadOut*>(user);
  out.pending.append(static_cast<const char*>(data), length);
  out.total += length;
  // Checked after appending, so a write can exceed kWriteBytes: 262,000 bytes pending and 8,192
  // more go out as one piece of 270,192. An error returned here makes libspng fail the row being
  // encoded.
  if (out.pending.size() >= kWriteBytes && !out.flush()) return SPNG_IO_ERROR;
  return 0;
}

// A streamed PNG of the rows' layout, written a row at a time.
class PngStream {
 public:
  PngStream(const PictureRows::Header& header, PayloadOut& out,
            const PictureTranscoder::Settings& settings)
      : context_(spng_ctx_new(SPNG_CTX_ENCODER)) {
    if (!context_) return;
    spng_ihdr ihdr{};
    // The header fields left at zero mean deflate, the standard filter method and no interlacing,
    // so rows go out top to bottom even when the source was interlaced.
    ihdr.width = header.width;
    ihdr.height = header.height;
    switch (header.layout) {
      case Layout::g8: ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE; ihdr.bit_depth = 8; break;
      case Layout::rgb8: ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR; ihdr.bit_depth = 8; break;
      case Layout::rgba8:
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        ihdr.bit_depth = 8;
        break;
      case Layout::rgb16: ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR; ihdr.bit_depth = 16; break;
      case Layout::rgba16:
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        ihdr.bit_depth = 16;
        break;
    }
    // The chain stops at the first call that fails, leaving ready_ false. The header and options
    // have to be set before spng_encode_image, which starts the encode; its null buffer and
    // progressive flag mean the pixels follow through row(). libspng keeps the pointer to `out`,
    // which must outlive this stream.
    ready_ = spng_set_png_stream(context_.get(), writeForSpng, &out) == 0 &&
             spng_set_ihdr(context_.get(), &ihdr) == 0 &&
             spng_set_option(context_.get(), SPNG_IMG_COMPRESSION_LEVEL,
                             std::clamp(settings.compressionLevel, 0, 9)) == 0 &&
             spng_set_option(context_.get(), SPNG_FILTER_CHOICE, filterChoice(settings.filter)) ==
                 0 &&
             spng_set_option(context_.get(), SPNG_IMG_COMPRESSION_STRATEGY,
                             settings.strategy == PictureTranscoder::Settings::Strategy::runLengths
                                 ? Z_RLE
                                 : Z_FILTERED) == 0 &&
             spng_encode_image(context_.get(), nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;
  }

  bool ready() const { return ready_; }

  // The last row finishes the file.
  bool row(const std::uint8_t* data, std::size_t length) {
    // 16-bit samples go in host order, as the decoder gives them: libspng's encoder writes them
    // big-endian itself.
    const int error = spng_encode_row(context_.get(), data, length);
    // libspng answers SPNG_EOI instead of 0 for the last row, so both count as success.
    return error == 0 || error == SPNG_EOI;
  }

 private:
  Context context_;
  bool ready_ = false;
};

// The thumbnail, averaged a source row at a time: each source row is added, with its vertical
// weight, to the lines of the thumbnail rows it covers (premultiplied, at source width); a line
// whose last source row has passed is reduced across into its row of the thumbnail.
class ThumbnailRows {
 public:
  // Members are initialised in the order they are declared, and that order matters: columns_,
  // rows_ and premultiplied_ use the clamped width_ and height_, and next_ is taken from rows_. A
  // negative size becomes 0, which makes wanted() false.
  ThumbnailRows(const PictureRows::Header& header, int width, int height)
      : layout_(header.layout),
        sourceWidth_(int(header.width)),
        width_(std::max(width, 0)),
        height_(std::max(height, 0)),
        columns_(int(header.width), 0, width_, width_),
        rows_(int(header.height), 0, height_, height_),
        premultiplied_(std::size_t(width_) * std::size_t(height_) * 4, 0.0f),
        next_(rows_.firstDestination()) {}

  // Callers ask once, before the first row, and when it is false skip both add() and jpeg().
  bool wanted() const { return width_ > 0 && height_ > 0 && !columns_.empty() && !rows_.empty(); }

  // Rows must come once each, in rising order of `y`: next_ only moves forward, and a line is
  // closed on the assumption that its earlier rows have been added.
  void add(int y, const std::uint8_t* row) {
    // Lines whose rows begin at or before this one and still need it.
    while (next_ < rows_.endDestination() && rows_.firstSourceFor(next_) <= y) {
      lines_.push_back(Line{next_, std::vector<float>(std::size_t(sourceWidth_) * 4, 0.0f)});
      ++next_;
    }
    // The row is converted at most once, when the first line needs it, even if it straddles two
    // thumbnail rows and is added to both with different weights.
    bool converted = false;
    for (Line& line : lines_) {
      const auto weights = rows_.weightsFor(line.row);
      const int index = y - rows_.firstSourceFor(line.row);
      if (index < 0 || index >= int(weights.size())) continue;
      if (!converted) {
        toPremultiplied(row);
        converted = true;
      }
      const float weight = weights[std::size_t(index)];
      float* into = line.sum.data();
      const float* from = source_.data();
      // Alpha is summed with the same weight as the colours, which keeps the premultiplied values
      // consistent.
      for (std::size_t i = 0, n = line.sum.size(); i < n; ++i) into[i] += from[i] * weight;
    }
    while (!lines_.empty()) {
      const Line& first = lines_.front();
      // A thumbnail row that starts at source row 6 and has 3 weights ends at 6 + 3 - 1 = 8, so
      // its line is opened at y = 6 and reduced once y = 8 has been added. Lines close from the
      // front, in the order they were opened, so only the lines still gathering rows take memory.
      const int last = rows_.firstSourceFor(first.row) + int(rows_.weightsFor(first.row).size()) - 1;
      if (last > y) break;
      reduce(first);
      lines_.pop_front();
    }
  }

  // Flattened onto white, as JPEG has no alpha.
  std::optional<std::string> jpeg(double quality) {
    std::vector<std::uint8_t> rgba(premultiplied_.size());
    for (std::size_t i = 0; i < premultiplied_.size(); i += 4) {
      const float alpha = std::clamp(premultiplied_[i + 3], 0.0f, 1.0f);
      for (std::size_t c = 0; c < 3; ++c) {
        // Colours are already multiplied by alpha, so white is blended in by adding 1 - alpha.
        // Black at half alpha gives 0 + 0.5, stored as 0.5 * 255 + 0.5 = 128.
        const float value = std::clamp(premultiplied_[i + c] + (1.0f - alpha), 0.0f, 1.0f);
        rgba[i + c] = std::uint8_t(value * 255.0f + 0.5f);
      }
      rgba[i + 3] = 255;
    }
    auto image = Image::fromPixels(width_, height_, std::move(rgba));
    // A thumbnail that cannot be made is not a failed transcode: the result simply carries none.
    if (!image) return std::nullopt;
    return image->jpegRepresentation(quality);
  }

 private:
  // A thumbnail row in the making: `row` is its index in the thumbnail, `sum` the weighted RGBA
  // total so far, still at the source's width.
  struct Line {
    int row;
    std::vector<float> sum;
  };

  // Fills source_ with floats from 0 to 1, colours multiplied by alpha so that a transparent
  // pixel's hidden colour does not bleed into its neighbours. Opaque red averaged with fully
  // transparent green gives (0.5, 0, 0, 0.5), with no green.
  void toPremultiplied(const std::uint8_t* row) {
    source_.resize(std::size_t(sourceWidth_) * 4);
    float* out = source_.data();
    const std::size_t n = std::size_t(sourceWidth_);
    constexpr float k8 = 1.0f / 255.0f;
    constexpr float k16 = 1.0f / 65535.0f;
    switch (layout_) {
      case Layout::g8:
        for (std::size_t x = 0; x < n; ++x, out += 4) {
          out[0] = out[1] = out[2] = float(row[x]) * k8;
          out[3] = 1;
        }
        break;
      case Layout::rgb8:
        for (std::size_t x = 0; x < n; ++x, out += 4, row += 3) {
          out[0] = float(row[0]) * k8;
          out[1] = float(row[1]) * k8;
          out[2] = float(row[2]) * k8;
          out[3] = 1;
        }
        break;
      case Layout::rgba8:
        for (std::size_t x = 0; x < n; ++x, out += 4, row += 4) {
          const float a = float(row[3]) * k8;
          out[0] = float(row[0]) * k8 * a;
          out[1] = float(row[1]) * k8 * a;
          out[2] = float(row[2]) * k8 * a;
          out[3] = a;
        }
        break;
      case Layout::rgb16:
      case Layout::rgba16: {
        const bool alpha = layout_ == Layout::rgba16;
        const std::size_t step = alpha ? 4 : 3;
        for (std::size_t x = 0; x < n; ++x, out += 4) {
          // The fourth sample starts at full alpha and is overwritten only for rgba16, as rgb16
          // copies just three. The samples are copied out because a row may start at an odd
          // address: the band encoder keeps a filter byte before each one.
          std::uint16_t s[4] = {0, 0, 0, 65535};
          std::memcpy(s, row + x * step * 2, step * 2);
          const float a = float(s[3]) * k16;
          for (int c = 0; c < 3; ++c) out[c] = float(s[c]) * k16 * a;
          out[3] = a;
        }
        break;
      }
    }
  }

  // Averages across once per thumbnail row instead of once per source row. Pixels outside the
  // columns' destination range keep their initial zeros, which jpeg() turns white.
  void reduce(const Line& line) {
    float* target = premultiplied_.data() + std::size_t(line.row) * std::size_t(width_) * 4;
    for (int dx = columns_.firstDestination(); dx < columns_.endDestination(); ++dx) {
      const auto weights = columns_.weightsFor(dx);
      float sum[4] = {0, 0, 0, 0};
      const float* from = line.sum.data() + std::size_t(columns_.firstSourceFor(dx)) * 4;
      for (const float weight : weights) {
        for (int c = 0; c < 4; ++c) sum[c] += from[c] * weight;
        from += 4;
      }
      std::memcpy(target + std::size_t(dx) * 4, sum, sizeof sum);
    }
  }

  Layout layout_;
  int sourceWidth_;
  int width_;
  int height_;
  AreaWeights columns_;
  AreaWeights rows_;
  std::vector<float> premultiplied_;
  std::vector<float> source_;
  std::deque<Line> lines_;
  // The first thumbnail row whose line has not been opened yet.
  int next_;
};

// A row widened to 16-bit RGBA, the form two pictures are compared in.
void widen(Layout layout, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, out += 4) {
    switch (layout) {
      // Multiplying by 257 repeats the byte in both halves, so the 8-bit range maps exactly onto
      // the 16-bit one: 255 becomes 65535 and 128 becomes 32896.
      case Layout::g8: out[0] = out[1] = out[2] = std::uint16_t(row[x] * 257); out[3] = 65535; break;
      case Layout::rgb8:
        for (int c = 0; c < 3; ++c) out[c] = std::uint16_t(row[x * 3 + c] * 257);
        out[3] = 65535;
        break;
      case Layout::rgba8:
        for (int c = 0; c < 4; ++c) out[c] = std::uint16_t(row[x * 4 + c] * 257);
        break;
      case Layout::rgb16:
        std::memcpy(out, row + x * 6, 6);
        out[3] = 65535;
        break;
      case Layout::rgba16: std::memcpy(out, row + x * 8, 8); break;
    }
  }
}

// A 4000-pixel rgb8 row is 12,000 bytes, so 262,144 / 12,000 gives 21 rows. A row larger than a
// band still gets one, tiny rows stop at 1024, and the inner maximum avoids dividing by zero.
std::uint32_t bandRows(const PictureRows& rows) {
  return std::uint32_t(std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(rows.rowBytes(), 1),
                                               1, 1024));
}

}  // namespace

namespace {

// Bands on their way from the decoder (the caller's thread) to the encoder (a helper thread of
// the transcode's own): a few buffers go round, so the two overlap while holding only those.
class BandQueue {
 public:
  BandQueue(std::size_t bandBytes, std::size_t count) : buffers_(count) {
    // Buffers are sized here and not resized afterwards, so pointers from buffer() stay valid for
    // the queue's life.
    for (auto& buffer : buffers_) buffer.resize(bandBytes);
    for (std::size_t i = 0; i < count; ++i) free_.push_back(i);
  }

  // A free buffer for the decoder; none once the encoder has stopped.
  std::optional<std::size_t> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || stopped_; });
    // Tested before the free list, so a stop wins even when buffers are free.
    if (stopped_) return std::nullopt;
    const std::size_t index = free_.front();
    free_.pop_front();
    return index;
  }
  // `rows` rows of buffer `index` for the encoder; 0 rows ends the picture.
  void give(std::size_t index, std::uint32_t rows) {
    {
      const std::lock_guard lock(mutex_);
      full_.push_back({index, rows});
    }
    changed_.notify_all();
  }
  // The next band for the encoder.
  std::pair<std::size_t, std::uint32_t> next() {
    std::unique_lock lock(mutex_);
    // This wait ignores stopped_, so the encoder's thread ends only on a band of 0 rows. The
    // decoder has to give one on each way out.
    changed_.wait(lock, [&] { return !full_.empty(); });
    const auto band = full_.front();
    full_.pop_front();
    return band;
  }
  // Used by the encoder for a band it is done with, and by the decoder for a buffer it took but
  // could not fill.
  void giveBack(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      free_.push_back(index);
    }
    changed_.notify_all();
  }
  // The encoder has failed: the decoder stops taking bands.
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  // Needs no lock, because an index belongs to one thread at a time: the decoder from take() to
  // give(), the encoder from next() to giveBack().
  std::uint8_t* buffer(std::size_t index) { return buffers_[index].data(); }

 private:
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::deque<std::size_t> free_;
  std::deque<std::pair<std::size_t, std::uint32_t>> full_;
  bool stopped_ = false;
  std::mutex mutex_;
  // Serves both waits, the decoder's for a free buffer and the encoder's for a full one; each
  // rechecks its own condition on waking.
  std::condition_variable changed_;
};

}  // namespace

namespace {

// The bands' path: the caller's thread decodes and averages each band into the thumbnail while
// the encoder's helpers compress the bands before it.
PictureTranscoder::Result transcodeInBands(PictureRows& rows,
                                           const PictureTranscoder::Sink& payload,
                                           ThumbnailRows& thumbnail,
                                           const PictureTranscoder::Settings& settings) {
  using Failure = PictureTranscoder::Failure;
  PictureTranscoder::Result result;
  const PictureRows::Header& header = rows.header();
  PayloadOut out{payload, {}, 0, false};
  // Called on the caller's thread, from the encoder's constructor, take() and finish(), and not
  // from its helpers, so `out` needs no lock. `out` is declared before the encoder so that it
  // outlives it.
  const PngBandEncoder::Sink sink = [&](std::string_view piece) {
    out.pending.append(piece);
    out.total += piece.size();
    return out.pending.size() < kWriteBytes || out.flush();
  };
  PngBandEncoder png(header, bandOptionsOf(settings), sink);
  if (!png.ready()) {
    result.failure = png.writeFailed() ? Failure::write : Failure::encode;
    return result;
  }
  const bool thumbnailWanted = thumbnail.wanted();
  const std::size_t stride = png.rowStride();
  bool decoded = true;
  std::uint32_t y = 0;
  while (y < header.height && decoded) {
    // take() also writes out the bands that have been compressed, in order, so a refused write or
    // a failed compression shows up here as null.
    std::uint8_t* band = png.take();
    if (!band) break;  // the encoder failed
    std::uint32_t got = 0;
    // The last band may be short: 100 rows at 21 a band make four full bands and one of 16.
    while (got < png.bandRows() && y + got < header.height) {
      std::uint8_t* row = band + std::size_t(got) * stride;
      // Read one row at a time because rows lie `stride` apart, with room for a filter byte before
      // each; a read of several rows would pack them rowBytes() apart.
      const auto read = rows.read(row, 1);
      if (!read || *read != 1) {
        decoded = false;
        break;
      }
      // Has to come before give(): the helpers swap and filter the band in place, after which its
      // samples are no longer the picture's.
      if (thumbnailWanted) thumbnail.add(int(y + got), row);
      ++got;
    }
    // The band in hand is not given; on return the encoder's destructor stops and joins its
    // helpers.
    if (!decoded) break;
    y += got;
    png.give(got);
  }
  if (!decoded) {
    result.failure = Failure::decode;
    return result;
  }
  // A null from take() also leads here: the encoder's failure is lasting, so finish() returns
  // false again, and the flags tell a refused write from a failed compression.
  if (!png.finish()) {
    result.failure = png.writeFailed() || out.failed ? Failure::write : Failure::encode;
    return result;
  }
  if (!out.flush()) {
    result.failure = Failure::write;
    return result;
  }
  result.payloadBytes = out.total;
  if (thumbnailWanted) result.thumbnail = thumbnail.jpeg(settings.thumbnailQuality);
  return result;
}

}  // namespace

// After a failure, pieces the sink has already taken are not withdrawn, payloadBytes stays 0 and
// there is no thumbnail.
PictureTranscoder::Result PictureTranscoder::transcode(PictureRows& rows, const Sink& payload,
                                                       int thumbnailWidth, int thumbnailHeight,
                                                       const Settings& settings) {
  if (settings.encoder == Settings::Encoder::bands) {
    ThumbnailRows thumbnail(rows.header(), thumbnailWidth, thumbnailHeight);
    return transcodeInBands(rows, payload, thumbnail, settings);
  }
  Result result;
  const PictureRows::Header& header = rows.header();
  PayloadOut out{payload, {}, 0, false};
  PngStream png(header, out, settings);
  if (!png.ready()) {
    result.failure = Failure::encode;
    return result;
  }
  ThumbnailRows thumbnail(header, thumbnailWidth, thumbnailHeight);
  const bool thumbnailWanted = thumbnail.wanted();
  const std::size_t rowBytes = rows.rowBytes();
  const std::uint32_t perBand = bandRows(rows);

  // Filtering and compressing the payload is most of the work; it runs beside the decoding and
  // the thumbnail, on a thread of the transcode's own that ends before it returns.
  BandQueue queue(rowBytes * perBand, 3);
  // A plain bool is enough: the helper thread alone uses it until join(), and the caller reads it
  // afterwards. The same holds for `png` and `out` while the thread runs.
  bool encoded = true;
  std::thread encoder([&] {
    for (;;) {
      const auto [index, count] = queue.next();
      if (count == 0) return;
      const std::uint8_t* band = queue.buffer(index);
      for (std::uint32_t i = 0; i < count && encoded; ++i) {
        encoded = png.row(band + std::size_t(i) * rowBytes, rowBytes);
      }
      // Returned even when a row has failed, so that the buffer is not lost to the queue before
      // the stop.
      queue.giveBack(index);
      if (!encoded) {
        queue.stop();
        // Drain until the decoder's end, so it never waits on a full queue.
        for (;;) {
          const auto [rest, restCount] = queue.next();
          if (restCount == 0) return;
          queue.giveBack(rest);
        }
      }
    }
  });

  bool decoded = true;
  std::uint32_t y = 0;
  while (y < header.height) {
    const auto index = queue.take();
    if (!index) break;  // the encoder failed
    std::uint8_t* band = queue.buffer(*index);
    const auto got = rows.read(band, perBand);
    // Rows are still due here, so 0 rows means the picture ended early and counts as a decode
    // failure.
    if (!got || *got == 0) {
      decoded = false;
      queue.giveBack(*index);
      break;
    }
    if (thumbnailWanted) {
      for (std::uint32_t i = 0; i < *got; ++i) {
        // Done while the buffer still belongs to this thread, before give() passes it on.
        thumbnail.add(int(y + i), band + std::size_t(i) * rowBytes);
      }
    }
    y += *got;
    queue.give(*index, *got);
  }
  // Sent however the loop ended, as the helper returns only on a count of 0 and join() would
  // otherwise wait forever. The index is not used.
  queue.give(0, 0);
  encoder.join();

  // A decode failure is reported ahead of an encoder failure when both have happened.
  if (!decoded) {
    result.failure = Failure::decode;
    return result;
  }
  if (!encoded) {
    result.failure = out.failed ? Failure::write : Failure::encode;
    return result;
  }
  // What is left, less than kWriteBytes, has not reached the sink yet, so success depends on this
  // last write.
  if (!out.flush()) {
    result.failure = Failure::write;
    return result;
  }
  result.payloadBytes = out.total;
  if (thumbnailWanted) result.thumbnail = thumbnail.jpeg(settings.thumbnailQuality);
  return result;
}

// Reads both pictures from where they stand, so both should be freshly opened; their rows are used
// up. Pictures of different sizes are told apart without reading a row.
std::optional<bool> PictureTranscoder::samePixels(PictureRows& a, PictureRows& b) {
  const auto& first = a.header();
  const auto& second = b.header();
  if (first.width != second.width || first.height != second.height) return false;
  std::vector<std::uint8_t> rowA(a.rowBytes());
  std::vector<std::uint8_t> rowB(b.rowBytes());
  std::vector<std::uint16_t> wideA(std::size_t(first.width) * 4);
  std::vector<std::uint16_t> wideB(wideA.size());
  const bool sameLayout = first.layout == second.layout;
  for (std::uint32_t y = 0; y < first.height; ++y) {
    const auto gotA = a.read(rowA.data(), 1);
    const auto gotB = b.read(rowB.data(), 1);
    // A picture that gives no row before its height is reached is treated like one that fails to
    // decode.
    if (!gotA || !gotB || *gotA != 1 || *gotB != 1) return std::nullopt;
    if (sameLayout) {
      // Rows of the same layout are compared as bytes, with no widening. Colours hidden under zero
      // alpha count too, so two pictures that look alike can still differ.
      if (rowA != rowB) return false;
      continue;
    }
    // With different layouts both rows are widened first, so an rgb8 row equals an rgba8 one with
    // the same colours and alpha 255.
    widen(first.layout, rowA.data(), first.width, wideA.data());
    widen(second.layout, rowB.data(), second.width, wideB.data());
    if (wideA != wideB) return false;
  }
  return true;
}

}  // namespace platform
