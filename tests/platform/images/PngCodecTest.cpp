/*
 * Checks PNG encoding and decoding, and the questions answered without keeping a decoded picture.
 * Files from our own encoder must decode to identical pixels, whatever the filter or level.
 * encodeWithSpng builds files in other colour types and layouts from a ForeignPng, and several
 * tests share it. Later tests hold samePixels, decodesWhole and declaredPixelCount to fixed
 * answers, and decodesWhole is also compared with a full decode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/images/PngCodec.h"
#include "tests/platform/images/TestImages.h"

namespace {

using image_tests::makeImage;
using image_tests::pixelAt;
using image_tests::Rgba;
using platform::Image;
using platform::PngCodec;

// The colour type byte of the IHDR chunk: 2 for RGB, 6 for RGBA.
int colourType(const std::string& png) {
  // IHDR comes first in a PNG: 8 signature bytes, 4 of length and 4 of type put its data at offset
  // 16. Width and height take 8 bytes and the bit depth 1, which leaves the colour type at 25.
  return static_cast<unsigned char>(png.at(25));
}

struct RoundTripCase {
  const char* name;
  int width;
  int height;
  std::function<Rgba(int, int)> pixel;
  // 2 is expected when all pixels are opaque, as alpha then need not be stored, and 6 as soon as
  // one pixel is translucent.
  int expectedColourType;
  friend void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }
};

class PngRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTrip, DecodesToTheSamePixels) {
  const RoundTripCase& c = GetParam();
  const Image original = makeImage(c.width, c.height, c.pixel);

  const std::optional<std::string> png = original.pngRepresentation();
  ASSERT_TRUE(png);
  EXPECT_EQ(colourType(*png), c.expectedColourType);
  const std::optional<Image> decoded = Image::fromData(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), c.width);
  EXPECT_EQ(decoded->pixelHeight(), c.height);
  EXPECT_EQ(decoded->scale(), 1);
  // Passing both end iterators makes a difference in length count as unequal instead of reading
  // past the shorter buffer.
  EXPECT_TRUE(std::equal(decoded->pixels().begin(), decoded->pixels().end(),
                         original.pixels().begin(), original.pixels().end()));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Images, PngRoundTrip,
    testing::Values(
        RoundTripCase{
            "OpaqueGradient", 37, 23,
            [](int x, int y) {
              return Rgba{std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x * y), 255};
            },
            2},
        // Colour under alpha 0 and 1 must survive too: nothing is premultiplied on the way.
        RoundTripCase{"EveryAlpha", 64, 16,
                      [](int x, int y) {
                        // Four rows of 64 pixels run through alpha 0 to 255 once, so the 16 rows
                        // meet each value four times.
                        return Rgba{std::uint8_t(200 - x), std::uint8_t(y * 13), 77,
                                    std::uint8_t((x + 64 * y) % 256)};
                      },
                      6},
        RoundTripCase{"OnePixel", 1, 1,
                      [](int, int) {
                        return Rgba{1, 2, 3, 4};
                      },
                      6},
        RoundTripCase{"OneRow", 300, 1,
                      [](int x, int) {
                        // Red wraps after 255, so pixel 256 is 0 again; the decoded row must
                        // repeat that exactly.
                        return Rgba{std::uint8_t(x), std::uint8_t(x / 2), 9, 255};
                      },
                      2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PngCodec, EveryFilterAndLevelIsLossless) {
  const Image original = makeImage(40, 30, [](int x, int y) {
    // Alpha is y * 8, so the top row is fully transparent and its colours must survive every
    // filter as well.
    return Rgba{std::uint8_t(x * y), std::uint8_t(x + y), std::uint8_t(x * 3), std::uint8_t(y * 8)};
  });
  // A filter rewrites the row bytes before compression and the decoder must undo it. All six
  // filters are paired with all four levels, 24 files in all.
  for (const auto filter :
       {PngCodec::Filter::none, PngCodec::Filter::sub, PngCodec::Filter::up,
        PngCodec::Filter::average, PngCodec::Filter::paeth, PngCodec::Filter::adaptive}) {
    for (const int level : {0, 1, 6, 12}) {
      const auto png = PngCodec::encode(original, {level, filter});
      ASSERT_TRUE(png);
      const auto decoded = Image::fromData(*png);
      ASSERT_TRUE(decoded);
      EXPECT_TRUE(std::equal(decoded->pixels().begin(), decoded->pixels().end(),
                             original.pixels().begin(), original.pixels().end()))
          << "filter " << int(filter) << " level " << level;
    }
  }
}

TEST(PngCodec, ImageWithoutPixelsHasNoRepresentation) {
  // A width of 0 with no bytes is a valid image, so the refusal must come from the encoder.
  const auto empty = Image::fromPixels(0, 5, {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->pngRepresentation());
}

// Files from elsewhere come in other colour types and depths; all of them decode to RGBA.
struct ForeignPng {
  spng_ihdr header;
  // Samples in the header's own format, row after row from the top, without filter bytes. An
  // interlaced file takes the same plain order, since libspng does the reordering.
  std::vector<unsigned char> rows;
  std::vector<spng_plte_entry> palette;
  // Alpha for the palette entries from index 0 on, never longer than the palette. If empty, no
  // transparency chunk is written and the entries are opaque.
  std::vector<std::uint8_t> paletteAlpha;
};

std::string encodeWithSpng(const ForeignPng& input) {
  // The context is freed on return, also if building the string throws.
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                    &spng_ctx_free);
  // Must be set before encoding, so that libspng collects the file in memory for
  // spng_get_png_buffer.
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // libspng takes a pointer to a header that is not const, so it gets a copy.
  spng_ihdr header = input.header;
  spng_set_ihdr(context.get(), &header);
  if (!input.palette.empty()) {
    // The entries go into a fixed array of 256, the most a PNG palette can hold, so the input must
    // not have more.
    spng_plte plte{};
    plte.n_entries = std::uint32_t(input.palette.size());
    std::copy(input.palette.begin(), input.palette.end(), plte.entries);
    spng_set_plte(context.get(), &plte);
  }
  if (!input.paletteAlpha.empty()) {
    spng_trns trns{};
    trns.n_type3_entries = std::uint32_t(input.paletteAlpha.size());
    std::copy(input.paletteAlpha.begin(), input.paletteAlpha.end(), trns.type3_alpha);
    spng_set_trns(context.get(), &trns);
  }
  // RAW: 16-bit samples as the file stores them, big-endian.
  EXPECT_EQ(spng_encode_image(context.get(), input.rows.data(), input.rows.size(), SPNG_FMT_RAW,
                              SPNG_ENCODE_FINALIZE),
            0);
  std::size_t length = 0;
  int error = 0;
  // The caller owns this buffer. It comes from malloc, so it is copied into the string and then
  // released with free.
  void* buffer = spng_get_png_buffer(context.get(), &length, &error);
  std::string png(static_cast<const char*>(buffer), length);
  std::free(buffer);
  return png;
}

TEST(PngCodec, DecodesGreyPaletteSixteenBitAndInterlacedFilesToRgba) {
  // Two pixels each: grey 8-bit, palette with one translucent entry, and 16-bit RGBA; then an
  // interlaced 3 x 3 RGB image.
  const ForeignPng grey{{2, 1, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0}, {10, 250}, {}, {}};
  // The rows hold palette indices: the first pixel is entry 1, opaque blue, and the second is
  // entry 0, red with alpha 128.
  const ForeignPng palette{{2, 1, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0},
                           {1, 0},
                           {{255, 0, 0, 0}, {0, 0, 255, 0}},
                           {128, 255}};
  // Each sample is two bytes and shrinks to 8 bits: 0xFFFF becomes 255, while 0x8000 and 0x8080
  // both become 128.
  const ForeignPng deep{{2, 1, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0},
                        {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF,  //
                         0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x80, 0x80},
                        {},
                        {}};

  ForeignPng interlaced{{3, 3, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 1}, {}, {}, {}};
  // 3 x 3 pixels of 3 bytes make 27 samples. The largest is 26 * 9 = 234, so none wraps and each
  // value shows its position.
  for (unsigned char i = 0; i < 27; ++i) interlaced.rows.push_back(i * 9);

  const auto greyImage = Image::fromData(encodeWithSpng(grey));
  const auto paletteImage = Image::fromData(encodeWithSpng(palette));
  const auto deepImage = Image::fromData(encodeWithSpng(deep));
  const std::string interlacedPng = encodeWithSpng(interlaced);
  // The interlace method is the last of the 13 IHDR data bytes, at 16 + 12 = 28. Without this
  // check a plain file would let the test pass without trying interlacing.
  ASSERT_EQ(interlacedPng.at(28), 1);  // IHDR interlace method: Adam7
  const auto interlacedImage = Image::fromData(interlacedPng);
  ASSERT_TRUE(greyImage && paletteImage && deepImage && interlacedImage);

  EXPECT_EQ(pixelAt(*greyImage, 0, 0), (Rgba{10, 10, 10, 255}));
  EXPECT_EQ(pixelAt(*greyImage, 1, 0), (Rgba{250, 250, 250, 255}));
  EXPECT_EQ(pixelAt(*paletteImage, 0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixelAt(*paletteImage, 1, 0), (Rgba{255, 0, 0, 128}));
  EXPECT_EQ(pixelAt(*deepImage, 0, 0), (Rgba{255, 128, 0, 255}));
  EXPECT_EQ(pixelAt(*deepImage, 1, 0), (Rgba{0, 0, 255, 128}));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // A pixel takes three samples, each 9 apart, so it starts 27 after the one before. Pixel (2,
      // 1) is number 5 and must read 135, 144, 153; a row or column misplaced by the interlacing
      // would show.
      const auto first = std::uint8_t((y * 3 + x) * 27);
      EXPECT_EQ(pixelAt(*interlacedImage, x, y),
                (Rgba{first, std::uint8_t(first + 9), std::uint8_t(first + 18), 255}));
    }
  }
}

// Capture finds a picture left on the pasteboard again without holding it decoded: two files,
// compared row by row, whatever encoder made each.
TEST(PngCodec, SamePixelsIsToldRowByRowWhateverEncodedThem) {
  const Image original = makeImage(40, 30, [](int x, int y) {
    return Rgba{std::uint8_t(x * y), std::uint8_t(x + y), std::uint8_t(x * 3), 255};
  });
  const std::string ours = *PngCodec::encode(original);
  const Image changed = makeImage(40, 30, [&](int x, int y) {
    Rgba p = pixelAt(original, x, y);
    // The smallest possible change in the last place read, so a comparison that stops early or
    // allows a tolerance would miss it.
    if (x == 39 && y == 29) p.r ^= 1;  // the very last pixel
    return p;
  });
  const ForeignPng palette{{2, 1, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0},
                           {1, 0},
                           {{255, 0, 0, 0}, {0, 0, 255, 0}},
                           {128, 255}};
  const std::string paletteFile = encodeWithSpng(palette);
  ForeignPng interlaced{{3, 3, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 1}, {}, {}, {}};
  interlaced.rows.assign(27, 7);
  const std::string interlacedFile = encodeWithSpng(interlaced);

  struct Case {
    const char* name;
    std::string a;
    std::string b;
    // std::nullopt means that the two files could not be compared, which is a different answer
    // from false.
    std::optional<bool> same;
  };
  // The palette row compares indices with RGBA samples, so decoded pixels must count and not
  // stored bytes. The 30 x 40 picture has as many pixels as the 40 x 30 one, so a pixel count
  // alone could not tell them apart. The file cut in half still starts with matching rows, yet the
  // answer is std::nullopt and not true.
  const std::vector<Case> cases = {
      {"the same bytes", ours, ours, true},
      {"another filter and level", ours, *PngCodec::encode(original, {12, PngCodec::Filter::paeth}),
       true},
      {"a palette with alpha against ours", paletteFile,
       *Image::fromData(paletteFile)->pngRepresentation(), true},
      {"the last pixel differs", ours, *PngCodec::encode(changed), false},
      {"another size", ours, *PngCodec::encode(makeImage(30, 40, [](int, int) { return Rgba{}; })),
       false},
      {"a JPEG", ours, *original.jpegRepresentation(0.9), std::nullopt},
      {"cut short", ours, ours.substr(0, ours.size() / 2), std::nullopt},
      {"interlaced", interlacedFile, *Image::fromData(interlacedFile)->pngRepresentation(),
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PngCodec::samePixels(c.a, c.b), c.same) << c.name;
    // Swapping the files shows that an unsuitable one is noticed in either position.
    EXPECT_EQ(PngCodec::samePixels(c.b, c.a), c.same) << c.name << ", the other way";
  }
}

// A picture copied through the page is checked in bounded memory; the check must judge every file
// as decoding it whole would.
TEST(PngCodec, DecodesWholeJudgesAsDecodingDoesWithoutHoldingThePicture) {
  const Image picture = makeImage(40, 30, [](int x, int y) {
    return Rgba{std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t(x ^ y), 255};
  });
  const std::string png = *picture.pngRepresentation();
  const std::string jpeg = *picture.jpegRepresentation(0.8);
  ForeignPng interlaced{{3, 3, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 1}, {}, {}, {}};
  interlaced.rows.assign(27, 7);
  std::string flipped = png;
  flipped[png.size() / 2] ^= 0x10;  // inside the compressed rows: a CRC or inflate failure
  // The bound is inclusive: 40 x 30 = 1200 pixels pass at 1200 and fail at 1199. A PNG ends with a
  // 12-byte IEND chunk, so cutting 20 bytes also damages the chunk before it. The interlaced file
  // must pass here, although samePixels gives no answer for one.
  const struct {
    const char* name;
    std::string data;
    std::uint64_t maxPixels;
    bool decodes;
  } cases[] = {
      {"a PNG", png, 1200, true},
      {"a PNG over the bound", png, 1199, false},
      {"a PNG cut short", png.substr(0, png.size() - 20), 1200, false},
      {"a PNG with a byte changed", flipped, 1200, false},
      {"an interlaced PNG", encodeWithSpng(interlaced), 9, true},
      {"a JPEG", jpeg, 1200, true},
      {"a JPEG over the bound", jpeg, 1199, false},
      {"a JPEG cut short", jpeg.substr(0, jpeg.size() / 2), 1200, false},
      {"neither", "GIF89a", 1200, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Image::decodesWhole(c.data, c.maxPixels), c.decodes) << c.name;
    // A full decode with the same bound must give the same verdict, so a change to one path that
    // is not made in the other fails here.
    EXPECT_EQ(Image::fromData(c.data, c.maxPixels).has_value(), c.decodes) << c.name;
  }
}

TEST(PngCodec, ThePixelCountIsReadFromTheHeaderAlone) {
  const Image picture = makeImage(40, 30, [](int, int) { return Rgba{1, 2, 3, 255}; });
  const std::string png = *picture.pngRepresentation();
  EXPECT_EQ(Image::declaredPixelCount(png), 1200u);
  // 8 signature bytes and an IHDR chunk of 4 + 4 + 13 + 4 bytes make 33, so no pixel data is
  // present.
  EXPECT_EQ(Image::declaredPixelCount(png.substr(0, 33)), 1200u);  // signature and IHDR only
  EXPECT_EQ(Image::declaredPixelCount(*picture.jpegRepresentation(0.5)), 1200u);
  EXPECT_EQ(Image::declaredPixelCount("not a picture"), std::nullopt);
  // 20 bytes end just after the width. With the height missing there must be no count, not a
  // partial one.
  EXPECT_EQ(Image::declaredPixelCount(png.substr(0, 20)), std::nullopt);
}

}  // namespace
