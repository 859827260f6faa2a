#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ui/images/PictureRows.h"

namespace platform {

// A PNG whose image data is compressed a band of rows at a time on helper threads of its own, side
// by side: each band is filtered and deflated (igzip, zlib, or igzip and then zlib where the band
// is smooth) on its own, ended by a sync flush (the last by the stream's end), so the bands joined
// in order are one zlib stream, its checksum combined from theirs. libpng writes the signature,
// IHDR, each band's IDAT chunk and IEND. A few bands are in flight at once, so memory stays a few
// of them whatever the picture.
class PngBandEncoder {
 public:
  // Takes a piece of the PNG; false when it could not be kept (the encoding then fails).
  using Sink = std::function<bool(std::string_view)>;

  // Who deflates each band: zlib at `zlibLevel`; ISA-L's igzip at `igzipLevel`; or, band by band,
  // zlib where it leaves little of a sample from the band's middle and igzip elsewhere (zlib's run
  // lengths find far more than igzip in smooth gradients, and far less in text and dithering).
  enum class Deflater { zlib, igzip, igzipOrZlib };
  // Each row's filter: one for every row, or each row's own by the least sum of its filtered bytes
  // taken as signed (libpng's choice among the five).
  enum class Filter { none, sub, up, average, paeth, adaptive };

  struct Options {
    Deflater deflater = Deflater::igzip;
    Filter filter = Filter::sub;
    int zlibLevel = 1;  // 0 to 9
    bool runLengths = false;  // zlib's run-length strategy instead of its filtered-data one
    int igzipLevel = 1;  // 0 to 3
    int threads = 2;
  };

  PngBandEncoder(const PictureRows::Header& header, const Options& options, const Sink& sink);
  PngBandEncoder(const PngBandEncoder&) = delete;
  PngBandEncoder& operator=(const PngBandEncoder&) = delete;
  ~PngBandEncoder();

  bool ready() const { return ready_; }
  // Rows each band holds.
  std::uint32_t bandRows() const { return bandRows_; }

  // Room for the next band's rows, each `rowBytes` long at the stride rowStride(), its first byte
  // left for the filter (rows start at offset 1); null once the encoding has failed. Waits while
  // every band is in flight, writing out those done meanwhile.
  std::uint8_t* take();
  std::size_t rowStride() const { return rowBytes_ + 1; }
  // The band last taken, holding `rows` rows, for compression.
  void give(std::uint32_t rows);
  // After the picture's last band: waits for every band and writes the rest of the file. False
  // when any band failed to compress or the sink refused a piece (writeFailed() tells which).
  bool finish();
  bool writeFailed() const { return writeFailed_; }

 private:
  struct Band;
  // Filtered bytes to deflate: a band, or a sample of one. The first carries the zlib header; the
  // last ends the stream, the others end in a sync flush.
  struct Piece {
    const std::uint8_t* data;
    std::size_t bytes;
    bool first;
    bool last;
  };
  void work();
  void workWithZlib();
  void workWithIgzip();
  // The next band for a helper; null once stopping with none left.
  Band* nextBand();
  void bandDone(Band& band);
  // Filters the band's rows in place, through `scratch` (a row's bytes), and sums them.
  void filter(Band& band, std::vector<std::uint8_t>& scratch);
  // Deflates the piece into `out`; false when the deflater fails.
  bool compress(const Piece& piece, void* stream, std::string& out);
  bool compressWithIgzip(const Piece& piece, void* stream, std::vector<std::uint8_t>& levelBuffer,
                         std::string& out);
  // Writes every band done, in order, and frees them; caller holds `mutex_`.
  bool writeDone(std::unique_lock<std::mutex>& lock);
  bool writeChunk(const char* type, const std::string& data);

  PictureRows::Header header_;
  std::size_t rowBytes_ = 0;
  std::size_t pixelBytes_ = 0;
  bool wide_ = false;
  Options options_;
  // The last row of the band given before, unfiltered: the row above the next band's first.
  std::vector<std::uint8_t> rowAbove_;
  std::uint32_t bandRows_ = 1;
  std::uint32_t rowsGiven_ = 0;
  const Sink& sink_;
  bool ready_ = false;
  bool writeFailed_ = false;
  bool compressFailed_ = false;
  bool stopping_ = false;
  std::uint64_t nextToGive_ = 0;
  std::uint64_t nextToWrite_ = 0;
  std::uint32_t checksum_ = 1;
  std::vector<std::unique_ptr<Band>> bands_;
  Band* taken_ = nullptr;
  std::deque<Band*> queued_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace platform
