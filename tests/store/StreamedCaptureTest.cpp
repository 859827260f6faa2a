#include <gtest/gtest.h>
#include <lodepng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <random>

#include "platform/ui/images/Screen.h"
#include "store/PasteboardCapture.h"
#include "store/Thumbnail.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/LodePngPicture.h"

namespace store {
namespace {

using platform::Pasteboard;
using testing_support::FaultyFileSystem;

// Pixels as 16-bit RGBA, the form every picture is compared in.
using Wide = std::vector<std::uint16_t>;

// What a picture is made of: UI-like flat areas, or noise that compresses badly.
std::vector<std::uint8_t> samples(unsigned width, unsigned height, unsigned channels, int bytes,
                                  bool noisy, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out(std::size_t(width) * height * channels * bytes);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      for (unsigned c = 0; c < channels * unsigned(bytes); ++c) {
        const std::size_t at = (std::size_t(y) * width + x) * channels * bytes + c;
        out[at] = noisy ? std::uint8_t(random())
                        : std::uint8_t(((x / 16) * 40 + (y / 24) * 30 + c * 70) & 0xFF);
      }
    }
  }
  return out;
}

struct Source {
  std::string bytes;
  std::string type;
  Wide pixels;  // what the payload must decode to
  unsigned width;
  unsigned height;
};

Wide widenPng(const std::string& png, unsigned& width, unsigned& height) {
  std::vector<unsigned char> rgba;
  EXPECT_EQ(lodepng::decode(rgba, width, height,
                            reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                            LCT_RGBA, 16),
            0u);
  Wide wide(rgba.size() / 2);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = std::uint16_t((rgba[2 * i] << 8) | rgba[2 * i + 1]);  // lodepng: big-endian
  }
  return wide;
}

Source pngSource(unsigned width, unsigned height, LodePNGColorType type, unsigned depth,
                 bool noisy, bool interlaced, bool palette = false) {
  LodePNGColorMode mode = lodepng_color_mode_make(type, depth);
  const unsigned channels = lodepng_get_channels(&mode);
  std::vector<std::uint8_t> raw;
  testing_support::LodePngPicture::Palette entries;
  if (palette) {
    // Sixteen colours, a few of them translucent.
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned char alpha = i < 4 ? static_cast<unsigned char>(i * 60) : 255;
      entries.push_back({static_cast<unsigned char>(i * 16), 200,
                         static_cast<unsigned char>(255 - i * 16), alpha});
    }
    raw = samples(width, height, 1, 1, noisy, 7);
    for (auto& v : raw) v &= 15;
  } else {
    raw = samples(width, height, channels, int(depth / 8), noisy, 3);
  }
  const std::string png = testing_support::LodePngPicture::encode(raw, width, height, type, depth,
                                                                  interlaced, entries);
  EXPECT_FALSE(png.empty());
  Source source{png, std::string(Pasteboard::kPNGType), {},
                width, height};
  source.pixels = widenPng(source.bytes, source.width, source.height);
  return source;
}

enum class JpegKind { rgb, grey, cmyk };

Source jpegSource(int width, int height, JpegKind kind) {
  const int format = kind == JpegKind::grey ? TJPF_GRAY : kind == JpegKind::cmyk ? TJPF_CMYK
                                                                                : TJPF_RGB;
  const int channels = tjPixelSize[format];
  auto raw = samples(unsigned(width), unsigned(height), unsigned(channels), 1, true, 5);
  tjhandle compress = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long length = 0;
  EXPECT_EQ(tjCompress2(compress, raw.data(), width, 0, height, format, &out, &length,
                        kind == JpegKind::grey ? TJSAMP_GRAY : TJSAMP_420, 85, 0),
            0);
  tjDestroy(compress);
  Source source{std::string(reinterpret_cast<char*>(out), length),
                std::string(Pasteboard::kJPEGType), {}, unsigned(width), unsigned(height)};
  tjFree(out);
  // The decoder's own pixels are the source's: a JPEG's payload keeps exactly those.
  tjhandle decompress = tjInitDecompress();
  std::vector<std::uint8_t> decoded(std::size_t(width) * height * channels);
  EXPECT_EQ(tjDecompress2(decompress, reinterpret_cast<const unsigned char*>(source.bytes.data()),
                          source.bytes.size(), decoded.data(), width, 0, height, format, 0),
            0);
  tjDestroy(decompress);
  source.pixels.resize(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
    const std::uint8_t* p = &decoded[i * std::size_t(channels)];
    std::uint16_t* w = &source.pixels[i * 4];
    for (int c = 0; c < 3; ++c) {
      unsigned v = kind == JpegKind::grey ? p[0] : p[c];
      // TurboJPEG writes an Adobe marker with CMYK, whose samples are inverted (0 is full ink).
      if (kind == JpegKind::cmyk) v = (p[c] * p[3] + 127) / 255;
      w[c] = std::uint16_t(v * 257);
    }
    w[3] = 65535;
  }
  return source;
}

class StreamedCaptureTest : public StoreFixture {
 protected:
  StreamedCaptureTest() : pasteboard_(fs_, dir_.path() / "Pasteboard" / "general.pasteboard") {
    platform::Screen::setMain(platform::Screen(3));
  }
  ~StreamedCaptureTest() override { platform::Screen::setMain(std::nullopt); }

  void copy(const std::string& bytes, const std::string& type) {
    ASSERT_TRUE(pasteboard_.setItems({{{type, bytes}}}));
  }
  std::vector<std::string> files(const char* directory) {
    return platform::FileSystem::real().listDirectory(container_ / directory);
  }
  void expectNothingLeft() {
    EXPECT_TRUE(store().loadItems().empty());
    EXPECT_TRUE(files("Payloads").empty());
    EXPECT_TRUE(files("Thumbnails").empty());
  }

  Pasteboard pasteboard_;
};

TEST_F(StreamedCaptureTest, EachKindOfPictureIsKeptLosslesslyWithItsThumbnail) {
  struct Case {
    const char* name;
    Source source;
    int payloadDepth;  // bits a channel the payload keeps
  };
  const std::vector<Case> cases = {
      {"UI-like RGB", pngSource(300, 620, LCT_RGB, 8, false, false), 8},
      {"noisy RGBA", pngSource(257, 301, LCT_RGBA, 8, true, false), 8},
      {"interlaced RGBA", pngSource(203, 517, LCT_RGBA, 8, true, true), 8},
      {"interlaced 16-bit RGB", pngSource(97, 61, LCT_RGB, 16, true, true), 16},
      // More even rows than one band of an interlaced picture holds (9 MiB of them, 1966 rows
      // this wide): gathered over two decodes.
      {"interlaced RGBA in two bands", pngSource(1200, 2 * 1966 + 81, LCT_RGBA, 8, false, true), 8},
      {"16-bit RGBA", pngSource(150, 90, LCT_RGBA, 16, true, false), 16},
      {"16-bit grey", pngSource(64, 40, LCT_GREY, 16, true, false), 16},
      {"palette with transparency", pngSource(120, 80, LCT_PALETTE, 4, true, false, true), 8},
      {"grey", pngSource(99, 33, LCT_GREY, 8, true, false), 8},
      {"grey and alpha", pngSource(40, 77, LCT_GREY_ALPHA, 8, true, false), 8},
      {"JPEG RGB", jpegSource(333, 250, JpegKind::rgb), 8},
      {"JPEG grey", jpegSource(128, 96, JpegKind::grey), 8},
      {"JPEG CMYK", jpegSource(90, 140, JpegKind::cmyk), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy(c.source.bytes, c.source.type);
    const CaptureOutcome outcome = capturePasteboard(pasteboard_, store());
    ASSERT_EQ(outcome.stored, StoreOutcome::stored);
    const auto newest = store().newestItem();
    ASSERT_TRUE(newest && newest->payloadFileName && newest->thumbnailFileName);
    const auto payload = platform::FileSystem::real().readFile(container_ / "Payloads" /
                                                               *newest->payloadFileName);
    ASSERT_TRUE(payload);
    EXPECT_EQ(newest->byteCount, std::int64_t(payload->size()));
    unsigned width = 0;
    unsigned height = 0;
    EXPECT_EQ(widenPng(*payload, width, height), c.source.pixels);
    EXPECT_EQ(width, c.source.width);
    EXPECT_EQ(height, c.source.height);
    lodepng::State state;
    unsigned w = 0;
    unsigned h = 0;
    lodepng_inspect(&w, &h, &state, reinterpret_cast<const unsigned char*>(payload->data()),
                    payload->size());
    EXPECT_EQ(int(state.info_png.color.bitdepth), c.payloadDepth);

    const auto thumbnail = platform::FileSystem::real().readFile(container_ / "Thumbnails" /
                                                                 *newest->thumbnailFileName);
    ASSERT_TRUE(thumbnail);
    tjhandle handle = tjInitDecompress();
    int tw = 0;
    int th = 0;
    int subsampling = 0;
    int colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(thumbnail->data()),
                                  thumbnail->size(), &tw, &th, &subsampling, &colorspace),
              0);
    tjDestroy(handle);
    const ThumbnailPixels expected = thumbnailPixels(c.source.width, c.source.height, 160, 3);
    EXPECT_EQ(tw, expected.width);
    EXPECT_EQ(th, expected.height);
  }
  EXPECT_EQ(store().loadItems().size(), cases.size());
}

// 1290 x 2796 points' worth of picture: 160 points high at scale 3 is 480 pixels, and the width
// keeps the aspect ratio; a picture smaller than 160 points is not enlarged in points.
TEST_F(StreamedCaptureTest, TheThumbnailIsTheLongSideAt160PointsAtTheScreenScale) {
  EXPECT_EQ(thumbnailPixels(1290, 2796, 160, 3).width, 221);
  EXPECT_EQ(thumbnailPixels(1290, 2796, 160, 3).height, 480);
  EXPECT_EQ(thumbnailPixels(2796, 1290, 160, 3).width, 480);
  EXPECT_EQ(thumbnailPixels(100, 50, 160, 3).width, 300);
  EXPECT_EQ(thumbnailPixels(100, 50, 160, 3).height, 150);
  EXPECT_EQ(thumbnailPixels(160, 160, 160, 2).width, 320);
  EXPECT_EQ(thumbnailPixels(161, 161, 160, 2).width, 320);
  // So thin that its short side rounds to no pixel: no thumbnail at all.
  EXPECT_EQ(thumbnailPixels(16384, 1, 160, 3).height, 0);
}

// A failure at any band leaves no clip and no file: a write that fails part way through the
// payload, a picture cut short, a PNG damaged in its last rows, a JPEG cut in its last rows.
TEST_F(StreamedCaptureTest, AFailureAtAnyBandLeavesNoClipAndNoFile) {
  const Source noisy = pngSource(700, 500, LCT_RGB, 8, true, false);
  ASSERT_GT(noisy.bytes.size(), std::size_t(900) << 10);  // several writes of the payload
  const Source photo = jpegSource(640, 480, JpegKind::rgb);
  const Source interlaced = pngSource(300, 400, LCT_RGBA, 8, true, true);
  std::string damagedEnd = noisy.bytes;
  for (std::size_t i = damagedEnd.size() - 200; i < damagedEnd.size() - 120; ++i) {
    damagedEnd[i] = char(damagedEnd[i] ^ 0x5A);
  }
  struct Case {
    const char* name;
    std::string bytes;
    std::string type;
    int appendsBeforeFailure;  // -1: no write fails
    StoreOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"the first write", noisy.bytes, noisy.type, 0, StoreOutcome::imageNotWritten},
      {"the third write", noisy.bytes, noisy.type, 2, StoreOutcome::imageNotWritten},
      {"a PNG cut at 90%", noisy.bytes.substr(0, noisy.bytes.size() * 9 / 10), noisy.type, -1,
       StoreOutcome::imageDamaged},
      {"an interlaced PNG cut in its last pass",
       interlaced.bytes.substr(0, interlaced.bytes.size() - 500), interlaced.type, -1,
       StoreOutcome::imageDamaged},
      {"a PNG damaged in its last rows", damagedEnd, noisy.type, -1, StoreOutcome::imageDamaged},
      {"a JPEG cut in its last rows", photo.bytes.substr(0, photo.bytes.size() - 300), photo.type,
       -1, StoreOutcome::imageDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy(c.bytes, c.type);
    if (c.appendsBeforeFailure >= 0) fs_.failAppendsAfter(c.appendsBeforeFailure);
    EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, c.outcome);
    fs_.fail(FaultyFileSystem::Fault::none);
    expectNothingLeft();
  }
  // Nothing else was lost: the same picture is stored whole afterwards.
  copy(noisy.bytes, noisy.type);
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::stored);
  EXPECT_EQ(files("Payloads").size(), 1u);
}

// A progressive JPEG must be held whole as coefficients until its last scan: one whose
// coefficients exceed what an extension can hold is refused from its header, and one at the
// bound is stored. 2048 x 2048 at 4:2:0 is 12 MiB of coefficients; eight rows more are over.
TEST_F(StreamedCaptureTest, AProgressiveJpegIsBoundByItsCoefficientsFromTheHeader) {
  const auto progressive = [](int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3, 90);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long length = 0;
    EXPECT_EQ(tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &length,
                          TJSAMP_420, 80, TJFLAG_PROGRESSIVE),
              0);
    tjDestroy(handle);
    std::string bytes(reinterpret_cast<char*>(out), length);
    tjFree(out);
    return bytes;
  };
  copy(progressive(2048, 2056), std::string(Pasteboard::kJPEGType));
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::imageTooLarge);
  expectNothingLeft();
  copy(progressive(2056, 2048), std::string(Pasteboard::kJPEGType));
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::imageTooLarge);
  copy(progressive(2048, 2048), std::string(Pasteboard::kJPEGType));
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::stored);
}

// A picture found again is told from its pixels, a band at a time, whichever format and encoder
// made it: the same photo as JPEG, then as the PNG the strip puts back, then with one pixel
// changed in its last row.
TEST_F(StreamedCaptureTest, APictureFoundAgainIsARepeatFromItsPixels) {
  const Source photo = jpegSource(320, 240, JpegKind::rgb);
  copy(photo.bytes, photo.type);
  ASSERT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::stored);
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::duplicate);
  const auto newest = store().newestItem();
  const auto payload = platform::FileSystem::real().readFile(container_ / "Payloads" /
                                                             *newest->payloadFileName);
  copy(*payload, std::string(Pasteboard::kPNGType));
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::duplicate);

  // The same pixels from another encoder (RGBA where the payload is RGB, interlaced).
  std::vector<unsigned char> rgba;
  unsigned w = 0;
  unsigned h = 0;
  ASSERT_EQ(lodepng::decode(rgba, w, h, reinterpret_cast<const unsigned char*>(payload->data()),
                            payload->size()),
            0u);
  lodepng::State state;
  state.info_png.interlace_method = 1;
  state.encoder.auto_convert = 0;
  std::vector<unsigned char> other;
  ASSERT_EQ(lodepng::encode(other, rgba, w, h, state), 0u);
  copy(std::string(other.begin(), other.end()), std::string(Pasteboard::kPNGType));
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::duplicate);

  rgba[rgba.size() - 2] ^= 1;
  other.clear();
  ASSERT_EQ(lodepng::encode(other, rgba, w, h), 0u);
  copy(std::string(other.begin(), other.end()), std::string(Pasteboard::kPNGType));
  EXPECT_EQ(capturePasteboard(pasteboard_, store()).stored, StoreOutcome::stored);
  EXPECT_EQ(store().loadItems().size(), 2u);
  EXPECT_EQ(files("Payloads").size(), 2u);
}

}  // namespace
}  // namespace store
