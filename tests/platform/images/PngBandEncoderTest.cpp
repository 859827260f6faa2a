#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/PictureTranscoder.h"
#include "tests/support/LodePngPicture.h"

namespace platform {
namespace {

using Settings = PictureTranscoder::Settings;

struct Source {
  std::string png;
  std::vector<unsigned char> raw;  // lodepng's samples: 16-bit ones big-endian
  LodePNGColorType type;
  unsigned depth;
};

Source source(unsigned width, unsigned height, LodePNGColorType type, unsigned depth,
              bool interlaced, unsigned seed) {
  LodePNGColorMode mode = lodepng_color_mode_make(type, depth);
  const std::size_t bytes = std::size_t(width) * height * lodepng_get_channels(&mode) * (depth / 8);
  std::vector<unsigned char> raw(bytes);
  // Flat runs broken by noise, so both matches and literals cross the bands' edges.
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    raw[i] = (i / 97) % 3 == 0 ? static_cast<unsigned char>(random())
                               : static_cast<unsigned char>(i / 4099);
  }
  const std::string png =
      testing_support::LodePngPicture::encode(raw, width, height, type, depth, interlaced);
  EXPECT_FALSE(png.empty());
  return Source{png, raw, type, depth};
}

struct Made {
  PictureTranscoder::Result result;
  std::string payload;
  int writes = 0;
};

Made transcode(const std::string& png, const Settings& settings, int failWriteAt = -1) {
  Made made;
  auto rows = PictureRows::open(PictureRows::bytes(png), PictureRows::kMaxPixels);
  EXPECT_TRUE(rows);
  if (!rows) return made;
  made.result = PictureTranscoder::transcode(
      *rows,
      [&](std::string_view piece) {
        if (made.writes++ == failWriteAt) return false;
        made.payload.append(piece);
        return true;
      },
      16, 16, settings);
  return made;
}

Settings bands(int threads, Settings::Deflater deflater = Settings::Deflater::igzip) {
  Settings settings;
  settings.encoder = Settings::Encoder::bands;
  settings.threads = threads;
  settings.deflater = deflater;
  return settings;
}

// Bands compressed apart and joined make one PNG that decodes to the source's samples, at its
// depth and layout, deflated by igzip or zlib on one helper or two (as libspng's stream does), for
// pictures of one band, of bands and a row, and of a row a band.
TEST(PngBandEncoderTest, BandsJoinedDecodeToTheSourcesSamplesAtItsDepth) {
  struct Case {
    const char* what;
    unsigned width, height;
    LodePNGColorType type;
    unsigned depth;
    bool interlaced;
  };
  const Case cases[] = {
      {"one row", 7, 1, LCT_RGB, 8, false},
      {"grey, one band", 300, 40, LCT_GREY, 8, false},
      {"RGB, bands and a row", 1000, 263, LCT_RGB, 8, false},
      {"RGBA, interlaced", 640, 500, LCT_RGBA, 8, true},
      {"RGB, 16 bits", 900, 300, LCT_RGB, 16, false},
      {"RGBA, 16 bits", 513, 257, LCT_RGBA, 16, false},
      {"the widest picture, 16-bit RGBA", 16384, 3, LCT_RGBA, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Source s = source(c.width, c.height, c.type, c.depth, c.interlaced, c.width);
    Settings spng;
    spng.encoder = Settings::Encoder::spng;
    // libspng's progressive encoder, the other one weighed, must keep the same promise.
    Settings adaptive = bands(2);
    adaptive.filter = Settings::Filter::adaptive;
    Settings perBand = adaptive;
    perBand.deflater = Settings::Deflater::igzipOrZlib;
    perBand.strategy = Settings::Strategy::runLengths;
    for (const Settings& settings : {bands(1), bands(2), bands(1, Settings::Deflater::zlib),
                                     bands(2, Settings::Deflater::zlib), adaptive, perBand,
                                     spng}) {
      const Made made = transcode(s.png, settings);
      ASSERT_EQ(made.result.failure, PictureTranscoder::Failure::none);
      EXPECT_EQ(made.result.payloadBytes, made.payload.size());
      EXPECT_TRUE(made.result.thumbnail);
      std::vector<unsigned char> decoded;
      unsigned w = 0, h = 0;
      ASSERT_EQ(lodepng::decode(decoded, w, h,
                                reinterpret_cast<const unsigned char*>(made.payload.data()),
                                made.payload.size(), s.type, s.depth),
                0u);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      EXPECT_TRUE(decoded == s.raw);
      // Its own layout, not widened: what the payload's header says.
      lodepng::State state;
      lodepng_inspect(&w, &h, &state, reinterpret_cast<const unsigned char*>(made.payload.data()),
                      made.payload.size());
      EXPECT_EQ(state.info_png.color.colortype, s.type);
      EXPECT_EQ(state.info_png.color.bitdepth, s.depth);
      // The same bytes whichever helper took which band.
      EXPECT_EQ(transcode(s.png, settings).payload, made.payload);
    }
  }
}

// A write refused at any piece fails the transcode as a write; a picture cut off in its rows
// fails as a decode, whatever the band.
TEST(PngBandEncoderTest, AWriteRefusedAtAnyPieceOrACutOffPictureFails) {
  const Source s = source(1200, 600, LCT_RGB, 8, false, 9);
  for (const auto deflater : {Settings::Deflater::igzip, Settings::Deflater::zlib}) {
    const Made whole = transcode(s.png, bands(2, deflater));
    ASSERT_EQ(whole.result.failure, PictureTranscoder::Failure::none);
    ASSERT_GT(whole.writes, 2);
    for (int at = 0; at < whole.writes; ++at) {
      SCOPED_TRACE(at);
      EXPECT_EQ(transcode(s.png, bands(2, deflater), at).result.failure,
                PictureTranscoder::Failure::write);
    }
  }
  for (const std::size_t cut : {s.png.size() / 3, s.png.size() - 40}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(transcode(s.png.substr(0, cut), bands(2)).result.failure,
              PictureTranscoder::Failure::decode);
  }
}

// The filter type byte that leads each row of a non-interlaced PNG's image data.
std::vector<int> rowFilters(const std::string& png, std::size_t rowBytes) {
  std::vector<unsigned char> data;
  const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
  const unsigned char* end = bytes + png.size();
  for (const unsigned char* chunk = bytes + 8; chunk + 12 <= end;
       chunk = lodepng_chunk_next_const(chunk, end)) {
    if (lodepng_chunk_type_equals(chunk, "IDAT")) {
      const unsigned char* in = lodepng_chunk_data_const(chunk);
      data.insert(data.end(), in, in + lodepng_chunk_length(chunk));
    }
    if (lodepng_chunk_type_equals(chunk, "IEND")) break;
  }
  std::vector<unsigned char> rows;
  EXPECT_EQ(lodepng::decompress(rows, data), 0u);
  std::vector<int> filters;
  for (std::size_t at = 0; at < rows.size(); at += rowBytes + 1) filters.push_back(rows[at]);
  return filters;
}

// Rows made so each of the five filters leaves (nearly) nothing on some of them, six by six: a noisy
// row, then one whose every byte is the average of its left and upper neighbours (Average), one of
// their Paeth predictions (Paeth), one of zeros (None, the first on a tie), one of a single value
// (Sub) and a copy of it (Up, before Average and Paeth, which tie with it there).
std::vector<unsigned char> rowsForEachFilter(unsigned width, unsigned height, unsigned pixel) {
  const std::size_t rowBytes = std::size_t(width) * pixel;
  std::vector<unsigned char> raw(rowBytes * height);
  std::mt19937 random(3);
  for (unsigned y = 0; y < height; ++y) {
    unsigned char* row = raw.data() + rowBytes * y;
    const unsigned char* above = y > 0 ? row - rowBytes : nullptr;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int left = i >= pixel ? row[i - pixel] : 0;
      const int up = above ? above[i] : 0;
      const int upperLeft = above && i >= pixel ? above[i - pixel] : 0;
      const int toLeft = std::abs(up - upperLeft), toUp = std::abs(left - upperLeft),
                toUpperLeft = std::abs(left + up - 2 * upperLeft);
      const int paeth = toLeft <= toUp && toLeft <= toUpperLeft ? left
                        : toUp <= toUpperLeft                   ? up
                                                                : upperLeft;
      // The Paeth row starts off its prediction, or it would copy the row above throughout.
      const int values[] = {
          int(random() % 256), (left + up) / 2, i < pixel ? up ^ 0x55 : paeth, 0, 77, up};
      row[i] = static_cast<unsigned char>(values[y % 6]);
    }
  }
  return raw;
}

// Every row filter, fixed or chosen row by row, and each deflater (igzip at each level, zlib, and
// zlib again on bands igzip left smooth) decodes to the source's samples, at 8 and 16 bits, for
// pictures of one row, of one pixel a row, of a row of a few bytes and of rows across bands.
TEST(PngBandEncoderTest, EveryFilterAndDeflaterDecodesToTheSource) {
  struct Shape {
    const char* what;
    unsigned width, height;
    LodePNGColorType type;
    unsigned depth;
    // A smooth gradient in its upper half, whose bands zlib's run lengths take, over the rows made
    // for each filter, which igzip takes.
    bool halfGradient = false;
  };
  const Shape shapes[] = {
      {"one row", 9, 1, LCT_RGB, 8},
      {"one pixel a row, grey", 1, 50, LCT_GREY, 8},
      {"two pixels a row, 16-bit RGBA", 2, 40, LCT_RGBA, 16},
      {"rows across bands, RGB", 700, 400, LCT_RGB, 8},
      {"rows across bands, 16-bit RGB", 600, 300, LCT_RGB, 16},
      {"a gradient over other rows, RGB", 1000, 600, LCT_RGB, 8, true},
  };
  using Filter = Settings::Filter;
  std::vector<std::pair<std::string, Settings>> settingsTried;
  for (const auto& [name, filter] :
       {std::pair{"none", Filter::none}, std::pair{"sub", Filter::sub}, std::pair{"up", Filter::up},
        std::pair{"average", Filter::average}, std::pair{"paeth", Filter::paeth},
        std::pair{"adaptive", Filter::adaptive}}) {
    Settings settings = bands(2);
    settings.filter = filter;
    settingsTried.emplace_back(name, settings);
  }
  for (const int level : {0, 2, 3}) {
    Settings settings = bands(2);
    settings.filter = Filter::adaptive;
    settings.igzipLevel = level;
    settingsTried.emplace_back("igzip level " + std::to_string(level), settings);
  }
  for (const bool runLengths : {false, true}) {
    Settings settings = bands(2);
    settings.filter = Filter::adaptive;
    settings.deflater = Settings::Deflater::igzipOrZlib;
    settings.strategy = runLengths ? Settings::Strategy::runLengths : Settings::Strategy::filtered;
    settings.compressionLevel = 5;
    settingsTried.emplace_back(runLengths ? "igzip or run lengths" : "igzip or zlib 5", settings);
  }
  settingsTried.emplace_back("capture's", Settings{});
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    LodePNGColorMode mode = lodepng_color_mode_make(shape.type, shape.depth);
    const unsigned pixel = lodepng_get_channels(&mode) * shape.depth / 8;
    auto raw = rowsForEachFilter(shape.width, shape.height, pixel);
    if (shape.halfGradient) {
      const std::size_t rowBytes = std::size_t(shape.width) * pixel;
      for (std::size_t y = 0; y < shape.height / 2; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
          raw[y * rowBytes + i] = static_cast<unsigned char>((i / pixel + y) / 9 + i % pixel * 40);
        }
      }
    }
    const std::string png = testing_support::LodePngPicture::encode(
        raw, shape.width, shape.height, shape.type, shape.depth, false);
    ASSERT_FALSE(png.empty());
    for (const auto& [name, settings] : settingsTried) {
      SCOPED_TRACE(name);
      const Made made = transcode(png, settings);
      ASSERT_EQ(made.result.failure, PictureTranscoder::Failure::none);
      std::vector<unsigned char> decoded;
      unsigned w = 0, h = 0;
      ASSERT_EQ(lodepng::decode(decoded, w, h,
                                reinterpret_cast<const unsigned char*>(made.payload.data()),
                                made.payload.size(), shape.type, shape.depth),
                0u);
      EXPECT_EQ(w, shape.width);
      EXPECT_EQ(h, shape.height);
      EXPECT_TRUE(decoded == raw);
      EXPECT_EQ(transcode(png, settings).payload, made.payload);
    }
  }
}

// libpng's choice for a row: the filter whose bytes, taken as signed, sum the least, the first of
// None, Sub, Up, Average and Paeth on a tie.
int leastFilterOf(const unsigned char* row, const unsigned char* above, std::size_t bytes,
                  std::size_t pixel) {
  long least = -1;
  int chosen = 0;
  for (int type = 0; type < 5; ++type) {
    long sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      const int a = i >= pixel ? row[i - pixel] : 0;
      const int b = above ? above[i] : 0;
      const int c = above && i >= pixel ? above[i - pixel] : 0;
      const int p = a + b - c;
      const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int predictions[] = {0, a, b, (a + b) / 2,
                                 pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
      sum += std::abs(int(static_cast<signed char>(row[i] - predictions[type])));
    }
    if (least < 0 || sum < least) {
      least = sum;
      chosen = type;
    }
  }
  return chosen;
}

// The adaptive choice takes, row by row, the filter libpng's measure prefers, and on rows made for
// each of the five each is chosen, on the first rows of bands as on the rest (a band's first row
// is filtered against the last row of the band before, unfiltered).
TEST(PngBandEncoderTest, TheAdaptiveChoiceTakesEachFilterWhereItLeavesLeast) {
  for (const unsigned pixel : {1u, 3u}) {
    SCOPED_TRACE(pixel);
    // Bands of 524 rows (grey) or 175 (RGB) start on each kind of row.
    const unsigned width = 499, height = 1200;
    const std::size_t rowBytes = std::size_t(width) * pixel;
    const auto raw = rowsForEachFilter(width, height, pixel);
    const std::string png = testing_support::LodePngPicture::encode(
        raw, width, height, pixel == 1 ? LCT_GREY : LCT_RGB, 8, false);
    Settings settings = bands(2);
    settings.filter = Settings::Filter::adaptive;
    const Made made = transcode(png, settings);
    ASSERT_EQ(made.result.failure, PictureTranscoder::Failure::none);
    const std::vector<int> filters = rowFilters(made.payload, rowBytes);
    ASSERT_EQ(filters.size(), height);
    std::vector<int> chosen(5);
    for (unsigned y = 0; y < height; ++y) {
      const unsigned char* row = raw.data() + rowBytes * y;
      const int expected = leastFilterOf(row, y > 0 ? row - rowBytes : nullptr, rowBytes, pixel);
      EXPECT_EQ(filters[y], expected) << "row " << y;
      ++chosen[std::size_t(expected)];
    }
    for (int type = 0; type < 5; ++type) EXPECT_GT(chosen[std::size_t(type)], 0) << type;
  }
}

}  // namespace
}  // namespace platform
