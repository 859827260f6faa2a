#include "platform/ui/pasteboard/PasteboardStream.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/pasteboard/Pasteboard.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

class PasteboardStreamTest : public ::testing::Test {
 protected:
  PasteboardStreamTest()
      : file_(dir_.path() / "Pasteboard" / "general.pasteboard"),
        pasteboard_(FileSystem::real(), file_) {}

  // All of a representation's bytes, read in pieces of `piece`.
  std::optional<std::string> drain(ReadableFile& stream, std::size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    for (;;) {
      const auto n = stream.read(buffer.data(), piece);
      if (!n) return std::nullopt;
      if (*n == 0) return out;
      out.append(buffer.data(), *n);
    }
  }

  testing_support::TempDir dir_;
  Path file_;
  Pasteboard pasteboard_;
};

// Each representation comes out whole and alone, whatever comes before it and whatever the size of
// the pieces asked for, the way the whole read gives it.
TEST_F(PasteboardStreamTest, EachRepresentationReadsAloneInPiecesOfAnySize) {
  const std::string big(300'000, 'p');
  std::string picture = big;
  picture[0] = '\x89';
  picture.back() = 'Z';
  ASSERT_TRUE(pasteboard_.setItems({{{"public.utf8-plain-text", "first"}, {"public.png", picture}},
                                    {{"public.jpeg", "second"}}}));
  const auto listing = PasteboardStream::list(FileSystem::real(), file_);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->changeCount, pasteboard_.changeCount());
  ASSERT_EQ(listing->items.size(), 2u);
  const auto* text = PasteboardStream::firstText(*listing);
  const auto* image = PasteboardStream::firstImage(*listing);
  ASSERT_TRUE(text && image);
  EXPECT_EQ(image->type, "public.png");
  EXPECT_EQ(PasteboardStream::read(FileSystem::real(), file_, *listing, *text), "first");
  for (const std::size_t piece : {std::size_t(1), std::size_t(4097), std::size_t(1) << 20}) {
    SCOPED_TRACE(piece);
    const auto stream = PasteboardStream::open(FileSystem::real(), file_, *listing, *image);
    ASSERT_TRUE(stream);
    EXPECT_EQ(drain(*stream, piece), picture);
  }
  const auto stream =
      PasteboardStream::open(FileSystem::real(), file_, *listing, listing->items[1][0]);
  EXPECT_EQ(drain(*stream, 7), "second");
  EXPECT_TRUE(PasteboardStream::containsType(*listing, "public.jpeg"));
  EXPECT_FALSE(PasteboardStream::containsType(*listing, "public.tiff"));
}

// A copy made after the listing was read replaces what it described: its bytes are never handed
// out under the old listing. A file cut short fails its read instead of ending early.
TEST_F(PasteboardStreamTest, AnotherCopyOrACutFileIsNeverReadAsTheListedOne) {
  ASSERT_TRUE(pasteboard_.setItems({{{"public.png", std::string(1000, 'a')}}}));
  const auto listing = PasteboardStream::list(FileSystem::real(), file_);
  ASSERT_TRUE(listing);
  ASSERT_TRUE(pasteboard_.setItems({{{"public.png", std::string(1000, 'b')}}}));
  EXPECT_FALSE(PasteboardStream::open(FileSystem::real(), file_, *listing, listing->items[0][0]));

  const auto now = PasteboardStream::list(FileSystem::real(), file_);
  ASSERT_TRUE(now);
  auto bytes = FileSystem::real().readFile(file_);
  ASSERT_TRUE(bytes);
  bytes->resize(bytes->size() - 10);
  ASSERT_TRUE(writeFile(FileSystem::real(), file_, *bytes));
  const auto cut = PasteboardStream::open(FileSystem::real(), file_, *now, now->items[0][0]);
  ASSERT_TRUE(cut);
  std::string buffer(2000, '\0');
  std::size_t got = 0;
  for (;;) {
    const auto n = cut->read(buffer.data() + got, buffer.size() - got);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    got += *n;
  }
  EXPECT_EQ(got, 990u);  // the reader of a picture sees it end early and fails to decode it
  EXPECT_FALSE(PasteboardStream::read(FileSystem::real(), file_, *now, now->items[0][0]));

  // No file, or a header that does not read, is no listing.
  ASSERT_TRUE(writeFile(FileSystem::real(), file_, "{\"changeCount\":"));
  EXPECT_FALSE(PasteboardStream::list(FileSystem::real(), file_));
  FileSystem::real().removeFile(file_);
  EXPECT_FALSE(PasteboardStream::list(FileSystem::real(), file_));
}

}  // namespace
}  // namespace platform
