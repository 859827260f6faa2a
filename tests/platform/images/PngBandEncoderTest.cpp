#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/PictureTranscoder.h"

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
  lodepng::State state;
  state.info_raw.colortype = type;
  state.info_raw.bitdepth = depth;
  state.info_png.color.colortype = type;
  state.info_png.color.bitdepth = depth;
  state.info_png.interlace_method = interlaced ? 1 : 0;
  state.encoder.auto_convert = 0;
  const std::size_t bytes =
      std::size_t(width) * height * lodepng_get_channels(&state.info_raw) * (depth / 8);
  std::vector<unsigned char> raw(bytes);
  // Flat runs broken by noise, so both matches and literals cross the bands' edges.
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    raw[i] = (i / 97) % 3 == 0 ? static_cast<unsigned char>(random())
                               : static_cast<unsigned char>(i / 4099);
  }
  std::vector<unsigned char> png;
  EXPECT_EQ(lodepng::encode(png, raw, width, height, state), 0u);
  return Source{std::string(png.begin(), png.end()), raw, type, depth};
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
    for (const Settings& settings : {bands(1), bands(2), bands(1, Settings::Deflater::zlib),
                                     bands(2, Settings::Deflater::zlib), spng}) {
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

}  // namespace
}  // namespace platform
