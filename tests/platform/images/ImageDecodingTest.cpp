// Bytes from the pasteboard or a file are outside input: anything that is not a whole PNG or JPEG
// gives no image, and a header may not make the decoder reserve more than the pixel bound.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "platform/ui/images/Image.h"
#include "tests/platform/images/AllocationWatch.h"
#include "tests/platform/images/TestImages.h"

namespace {

using image_tests::AllocationWatch;
using image_tests::makeImage;
using image_tests::Rgba;
using platform::Image;

std::string samplePng() {
  return *makeImage(20, 10, [](int x, int y) {
            return Rgba{std::uint8_t(x * 12), std::uint8_t(y * 25), 90, std::uint8_t(100 + x)};
          }).pngRepresentation();
}

std::string sampleJpeg() {
  return *makeImage(20, 10, [](int x, int y) {
            return Rgba{std::uint8_t(x * 12), std::uint8_t(y * 25), 90, 255};
          }).jpegRepresentation(0.8);
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) {
    bytes[at + i] = char((value >> (8 * (byteCount - 1 - i))) & 0xFF);
  }
}

// A real PNG whose IHDR claims another size, with the chunk's CRC made right again so that only
// the size is wrong.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string png = samplePng();
  putBigEndian(png, 16, width, 4);
  putBigEndian(png, 20, height, 4);
  const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);  // "IHDR" + 13 data bytes
  putBigEndian(png, 29, std::uint32_t(crc32(0, chunk, 17)), 4);
  return png;
}

// A real JPEG whose frame header (SOF0) claims another size.
std::string jpegClaiming(std::uint16_t width, std::uint16_t height) {
  std::string jpeg = sampleJpeg();
  const std::size_t frame = jpeg.find("\xFF\xC0");
  EXPECT_NE(frame, std::string::npos);
  putBigEndian(jpeg, frame + 5, height, 2);
  putBigEndian(jpeg, frame + 7, width, 2);
  return jpeg;
}

struct BadData {
  const char* name;
  std::string bytes;
  friend void PrintTo(const BadData& data, std::ostream* out) { *out << data.name; }
};

class UndecodableData : public testing::TestWithParam<BadData> {};

TEST_P(UndecodableData, GivesNoImage) {
  EXPECT_FALSE(Image::fromData(GetParam().bytes));
}

std::string flipByte(std::string bytes, std::size_t at) {
  bytes.at(at) = char(bytes.at(at) ^ 0x5A);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UndecodableData,
    testing::Values(BadData{"Empty", ""}, BadData{"Text", "just some copied text, not an image"},
                    BadData{"PngSignatureOnly", samplePng().substr(0, 8)},
                    BadData{"PngCutInHeader", samplePng().substr(0, 20)},
                    BadData{"PngCutInData", samplePng().substr(0, samplePng().size() / 2)},
                    BadData{"PngDataCorrupted", flipByte(samplePng(), samplePng().size() - 20)},
                    BadData{"PngZeroWidth", pngClaiming(0, 10)},
                    BadData{"JpegMarkerOnly", std::string("\xFF\xD8\xFF", 3)},
                    BadData{"JpegCutInHeader", sampleJpeg().substr(0, 40)},
                    BadData{"JpegCutInData", sampleJpeg().substr(0, sampleJpeg().size() - 30)},
                    BadData{"JpegMarkerThenGarbage",
                            std::string("\xFF\xD8\xFF", 3) + std::string(500, 'x')}),
    [](const auto& param) { return std::string(param.param.name); });

struct OversizedHeader {
  const char* name;
  std::string bytes;
  friend void PrintTo(const OversizedHeader& header, std::ostream* out) { *out << header.name; }
};

class OversizedImage : public testing::TestWithParam<OversizedHeader> {};

TEST_P(OversizedImage, GivesNoImageWithoutReservingItsPixels) {
  AllocationWatch::reset();
  EXPECT_FALSE(Image::fromData(GetParam().bytes));
  // 20000 x 20000 RGBA would be 1.6 GB; the decoder's own buffers are tiny in comparison.
  EXPECT_LT(AllocationWatch::largest(), std::size_t(16) << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, OversizedImage,
    testing::Values(OversizedHeader{"Png20000Square", pngClaiming(20000, 20000)},
                    OversizedHeader{"PngJustOverBound", pngClaiming(10001, 10000)},
                    OversizedHeader{"Jpeg20000Square", jpegClaiming(20000, 20000)},
                    OversizedHeader{"JpegJustOverBound", jpegClaiming(10001, 10000)}),
    [](const auto& param) { return std::string(param.param.name); });

// A reader that knows its images are small (a thumbnail) gives its own bound.
TEST(ImageDecoding, ACallersOwnPixelBoundIsCheckedFromTheHeader) {
  for (const std::string& bytes : {samplePng(), sampleJpeg()}) {
    const auto image = Image::fromData(bytes);
    ASSERT_TRUE(image);
    const auto pixels = std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight());
    EXPECT_TRUE(Image::fromData(bytes, pixels));
    EXPECT_FALSE(Image::fromData(bytes, pixels - 1));
  }
  AllocationWatch::reset();
  EXPECT_FALSE(Image::fromData(pngClaiming(3000, 3000), 2048 * 2048));
  EXPECT_FALSE(Image::fromData(jpegClaiming(3000, 3000), 2048 * 2048));
  EXPECT_LT(AllocationWatch::largest(), std::size_t(1) << 20);
}

// A thumbnail shown smaller than it is stored is decoded reduced, and still measures the same in
// points, so it is drawn where the whole one would be.
TEST(ImageDecoding, AJpegDecodesReducedKeepingItsSizeInPoints) {
  std::vector<std::uint8_t> rgba(480 * 240 * 4, 200);
  const std::string jpeg = *Image::fromPixels(480, 240, rgba)->jpegRepresentation(0.7);
  const auto whole = Image::fromData(jpeg);
  ASSERT_TRUE(whole);
  struct Case {
    int atLeast;
    int pixelWidth;
  };
  for (const Case c : {Case{0, 480}, Case{84, 120}, Case{121, 180}, Case{60, 60}, Case{481, 480}}) {
    const auto reduced = Image::fromData(jpeg, Image::kMaxPixelCount, c.atLeast);
    ASSERT_TRUE(reduced) << c.atLeast;
    EXPECT_EQ(reduced->pixelWidth(), c.pixelWidth) << c.atLeast;
    EXPECT_EQ(reduced->pixelHeight(), c.pixelWidth / 2) << c.atLeast;
    EXPECT_EQ(reduced->size(), whole->size()) << c.atLeast;
  }
  // PNG has no reduced decoding: whole, as before.
  const std::string png = *whole->pngRepresentation();
  EXPECT_EQ(Image::fromData(png, Image::kMaxPixelCount, 84)->pixelWidth(), 480);
}

TEST(ImageDecoding, SampleFilesDecode) {
  // The good files the bad ones above are made from.
  EXPECT_TRUE(Image::fromData(samplePng()));
  EXPECT_TRUE(Image::fromData(sampleJpeg()));
}

TEST(ImageFromPixels, RejectsInconsistentPixels) {
  EXPECT_FALSE(Image::fromPixels(2, 2, std::vector<std::uint8_t>(15)));
  EXPECT_FALSE(Image::fromPixels(-1, 2, {}));
  EXPECT_FALSE(Image::fromPixels(1, 1, std::vector<std::uint8_t>(4), 0));
  EXPECT_FALSE(Image::fromPixels(1, 1, std::vector<std::uint8_t>(4), -2));
  const auto image = Image::fromPixels(4, 2, std::vector<std::uint8_t>(32), 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (platform::Size{2, 1}));
}

}  // namespace
