/*
 * Writes pasteboards holding real, resized, truncated and non-PNG pictures to a temporary
 * directory, then checks what the picture check says of the stored file. The helpers build a small
 * valid PNG and rewrite its header, so huge sizes are tested without huge pixel buffers. Each case
 * goes in through the pasteboard object and is judged from the file path alone, so both must name
 * the same file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/actions/PasteboardPictureCheck.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/StoreOutcome.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using platform::Pasteboard;
using platform::PasteboardItem;

std::string smallPng(std::uint32_t width, std::uint32_t height) {
  return *platform::Image::fromPixels(
              width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 90))
              ->pngRepresentation();
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  // The highest byte goes first: 16384 is 0x4000 and is stored as 00 00 40 00.
  for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * (3 - i))) & 0xFF);
}

// A real PNG whose header claims another size, its CRC made right again: only the size is wrong.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string png = smallPng(2, 2);
  putBigEndian(png, 16, width);
  putBigEndian(png, 20, height);
  // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset 12,
  // so it is stored at 29. It must be computed after both sizes are written.
  const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
  putBigEndian(png, 29, std::uint32_t(crc32(0, chunk, 17)));
  return png;
}

const std::string kTooLarge(store::describe(store::StoreOutcome::imageTooLarge));
const std::string kDamaged(store::describe(store::StoreOutcome::imageDamaged));

struct Case {
  const char* name;
  std::vector<PasteboardItem> items;
  // Empty when there is nothing to report, which covers a picture that is fine as well as content
  // with no picture to judge.
  std::optional<std::string> notRecorded;
};

class PasteboardPictureCheckTest : public ::testing::Test {
 protected:
  platform::FileSystem& fs_ = platform::FileSystem::real();
  testing_support::TempDir dir_;
  // Members initialise in declaration order: the path needs the directory, and the pasteboard
  // needs the path.
  platform::Path file_ = dir_.path() / "pasteboard";
  Pasteboard pasteboard_{fs_, file_};
};

// Judged as the keyboard's capture judges it: the bound from the header, every row decoded, the
// capture's order among texts, secrets and pictures.
TEST_F(PasteboardPictureCheckTest, SaysWhyAPictureWillNotBeRecorded) {
  const std::string png = smallPng(40, 30);
  // A PNG ends in a 12-byte IEND chunk, so losing 30 bytes also cuts into what precedes it.
  const std::string cut = png.substr(0, png.size() - 30);
  const std::string side = std::string(Pasteboard::kPNGType);
  // A claimed size within bounds still ends as damaged, because the file holds rows for only 2x2
  // pixels; that result shows the size bound was passed.
  const Case cases[] = {
      {"aPicture", {{{side, png}}}, std::nullopt},
      // The largest side taken, then the first over it; the area bound the same way round.
      {"lastSideIn", {{{side, pngClaiming(16384, 2)}}}, kDamaged},
      {"firstSideOut", {{{side, pngClaiming(16385, 2)}}}, kTooLarge},
      {"wideAndLow", {{{side, pngClaiming(20000, 10)}}}, kTooLarge},
      {"lowAndWide", {{{side, pngClaiming(10, 20000)}}}, kTooLarge},
      {"lastAreaIn", {{{side, pngClaiming(16384, 4096)}}}, kDamaged},
      {"firstAreaOut", {{{side, pngClaiming(16384, 4097)}}}, kTooLarge},
      {"cutShort", {{{side, cut}}}, kDamaged},
      {"notAPicture", {{{side, "plain words, not a PNG"}}}, kDamaged},
      {"aTextWins",
       {{{std::string(Pasteboard::kPlainTextType), "hello"}, {side, cut}}},
       std::nullopt},
      {"anEmptyTextLeavesThePicture",
       {{{std::string(Pasteboard::kPlainTextType), ""}, {side, cut}}},
       kDamaged},
      {"aSecretIsNoContent",
       {{{side, cut}, {std::string(Pasteboard::kConcealedType), ""}}},
       std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pasteboard_.setItems(c.items));
    const auto verdict = PasteboardPictureCheck::check(fs_, file_);
    ASSERT_TRUE(verdict);
    // One pasteboard serves all cases, so the count ties the verdict to the items just set.
    EXPECT_EQ(verdict->changeCount, pasteboard_.changeCount());
    EXPECT_EQ(verdict->notRecorded, c.notRecorded);
  }
}

TEST_F(PasteboardPictureCheckTest, NoPasteboardIsNoVerdict) {
  EXPECT_FALSE(PasteboardPictureCheck::check(fs_, dir_.path() / "missing"));
}

}  // namespace
}  // namespace device
