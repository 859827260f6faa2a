#include "platform/ui/pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/foundation/Environment.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using testing_support::FaultyFileSystem;

class PasteboardTest : public ::testing::Test {
 protected:
  PasteboardTest() : file_(dir_.path() / "Pasteboard" / "general.pasteboard"), pasteboard_(fs_, file_) {}

  // The file as another build or a damaged disk may have left it.
  void writeRawFile(const std::string& bytes) {
    ASSERT_TRUE(fs_.createDirectory(file_.parent_path(), true, 0700));
    ASSERT_TRUE(writeFile(fs_, file_, bytes));
  }

  testing_support::TempDir dir_;
  FaultyFileSystem fs_;
  Path file_;
  Pasteboard pasteboard_;
};

// The general pasteboard is the installed device's, on its file system; a device installed after
// it gets a pasteboard of its own, and the first one stays usable by whoever still holds it.
TEST_F(PasteboardTest, TheGeneralOneBelongsToTheInstalledDevice) {
  Environment environment;
  environment.fs = &fs_;
  environment.deviceRoot = dir_.path();
  std::optional<Environment::Scope> scope(std::in_place, environment);
  Pasteboard& general = Pasteboard::general();
  EXPECT_EQ(&Pasteboard::general(), &general);
  ASSERT_TRUE(general.setString("on the first device"));
  EXPECT_EQ(pasteboard_.string(), "on the first device");
  fs_.fail(FaultyFileSystem::Fault::rename);
  EXPECT_FALSE(general.setString("through the environment's file system"));
  fs_.fail(FaultyFileSystem::Fault::none);

  testing_support::TempDir other;
  environment.deviceRoot = other.path();
  scope.emplace(environment);
  Pasteboard& second = Pasteboard::general();
  EXPECT_NE(&second, &general);
  EXPECT_EQ(second.changeCount(), 0);
  ASSERT_TRUE(second.setString("on the second device"));
  EXPECT_EQ(general.string(), "on the first device");
  EXPECT_EQ(pasteboard_.changeCount(), 1);
}

TEST_F(PasteboardTest, EveryWriteReplacesTheContentAndMovesTheCountOn) {
  EXPECT_EQ(pasteboard_.changeCount(), 0);
  EXPECT_TRUE(pasteboard_.items().empty());
  EXPECT_FALSE(pasteboard_.string());

  ASSERT_TRUE(pasteboard_.setString("Bună"));
  EXPECT_EQ(pasteboard_.changeCount(), 1);
  EXPECT_EQ(pasteboard_.string(), "Bună");

  const std::string binary("\x89PNG\r\n\0\n{\"x\":1}", 15);
  const std::vector<PasteboardItem> items = {
      {{"public.utf8-plain-text", "line one\nline two"}, {"com.example.rich", binary}},
      {{"public.url", "https://exemplu.ro"}},
      {{"org.nspasteboard.ConcealedType", ""}}};
  ASSERT_TRUE(pasteboard_.setItems(items));
  EXPECT_EQ(pasteboard_.changeCount(), 2);
  EXPECT_EQ(pasteboard_.items(), items);
  EXPECT_EQ(pasteboard_.string(), "line one\nline two");
  EXPECT_TRUE(pasteboard_.containsType(Pasteboard::kConcealedType));
  EXPECT_FALSE(pasteboard_.containsType(Pasteboard::kTransientType));
  EXPECT_FALSE(pasteboard_.image());  // "com.example.rich" is not an image type

  ASSERT_TRUE(pasteboard_.setItems({}));
  EXPECT_EQ(pasteboard_.changeCount(), 3);
  EXPECT_TRUE(pasteboard_.items().empty());
}

TEST_F(PasteboardTest, TextAndImagesAreReadSafely) {
  ASSERT_TRUE(pasteboard_.setData(std::string("a\xFF" "b", 3), Pasteboard::kPlainTextType));
  EXPECT_EQ(pasteboard_.string(), "a\uFFFDb");

  const auto image = Image::fromPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
  ASSERT_TRUE(pasteboard_.setImage(*image));
  const auto back = pasteboard_.image();
  ASSERT_TRUE(back);
  EXPECT_EQ(std::vector<std::uint8_t>(back->pixels().begin(), back->pixels().end()),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
  EXPECT_FALSE(pasteboard_.string());

  ASSERT_TRUE(pasteboard_.setData("\x89PNG\r\n\x1a\ntruncated", Pasteboard::kPNGType));
  EXPECT_FALSE(pasteboard_.image());
}

TEST_F(PasteboardTest, ADamagedFileReadsEmptyAndAFailedWriteKeepsTheOldContent) {
  ASSERT_TRUE(pasteboard_.setString("kept"));
  fs_.fail(FaultyFileSystem::Fault::rename);
  EXPECT_FALSE(pasteboard_.setString("lost"));
  fs_.fail(FaultyFileSystem::Fault::none);
  EXPECT_EQ(pasteboard_.string(), "kept");
  EXPECT_EQ(pasteboard_.changeCount(), 1);

  const std::string damaged[] = {
      "", "no header line", "{\"changeCount\":4}\n",
      "{\"changeCount\":4,\"items\":[[{\"type\":\"public.utf8-plain-text\",\"length\":99}]]}\nshort",
      "{\"changeCount\":\"4\",\"items\":[]}\n", "[1,2]\n"};
  for (const auto& bytes : damaged) {
    ASSERT_TRUE(writeFile(FileSystem::real(), file_, bytes));
    EXPECT_TRUE(pasteboard_.items().empty()) << bytes;
    EXPECT_FALSE(pasteboard_.string()) << bytes;
  }
  // A readable count survives a damaged body, so the next write still moves it on.
  ASSERT_TRUE(writeFile(FileSystem::real(), file_,
                        "{\"changeCount\":4,\"items\":[[{\"type\":\"t\",\"length\":99}]]}\nshort"));
  ASSERT_TRUE(pasteboard_.setString("next"));
  EXPECT_EQ(pasteboard_.changeCount(), 5);
}

// A write reads only the old file's header for its count, and moves on from the count a reader
// sees, whatever the file: damaged, or with a header ending on either side of a read's piece.
TEST_F(PasteboardTest, AWriteMovesOnFromTheCountAReaderSees) {
  const auto headerOf = [](std::size_t length) {
    const std::string start = "{\"changeCount\":41,\"items\":[[{\"type\":\"";
    const std::string end = "\",\"length\":1}]]}";
    return start + std::string(length - start.size() - end.size(), 't') + end + "\nx";
  };
  const std::string files[] = {
      "",
      "no header line",
      "{\"changeCount\":4}\n",
      "[1,2]\n",
      "{\"changeCount\":4,\"items\":[[{\"type\":\"t\",\"length\":99}]]}\nshort",
      "{\"changeCount\":\"4\",\"items\":[]}\n",
      "{\"changeCount\":9,\"items\":[]}",  // no line end: no header
      headerOf(4095),
      headerOf(4096),
      headerOf(4097),
      headerOf(20000)};
  for (const auto& bytes : files) {
    writeRawFile(bytes);
    const std::int64_t seen = pasteboard_.changeCount();
    ASSERT_TRUE(pasteboard_.setString("next"));
    EXPECT_EQ(pasteboard_.changeCount(), seen + 1) << bytes.substr(0, 60);
  }
  writeRawFile(headerOf(4096));
  EXPECT_EQ(pasteboard_.changeCount(), 41);
}

TEST_F(PasteboardTest, TheCountWrapsPastItsLargestValueToOne) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  writeRawFile("{\"changeCount\":" + std::to_string(kLargest - 1) + ",\"items\":[]}\n");
  ASSERT_TRUE(pasteboard_.setString("one"));
  EXPECT_EQ(pasteboard_.changeCount(), kLargest);
  ASSERT_TRUE(pasteboard_.setString("two"));
  EXPECT_EQ(pasteboard_.changeCount(), 1);
  EXPECT_EQ(pasteboard_.string(), "two");
}

TEST_F(PasteboardTest, TypesThatAreNotUTF8AreRefusedAndNeverReadBack) {
  ASSERT_TRUE(pasteboard_.setString("kept"));
  EXPECT_FALSE(pasteboard_.setData("x", "\xFF"));
  EXPECT_FALSE(
      pasteboard_.setItems({{{"public.utf8-plain-text", "lost"}, {"com.example.\xC3(", ""}}}));
  EXPECT_EQ(pasteboard_.string(), "kept");
  EXPECT_EQ(pasteboard_.changeCount(), 1);

  // A file written before the check keeps its count and items; the type reads as U+FFFD.
  writeRawFile(
      "{\"changeCount\":9,\"items\":[[{\"type\":\"a\xFF\",\"length\":2},"
      "{\"type\":\"public.utf8-plain-text\",\"length\":2}]]}\nxyhi");
  EXPECT_EQ(pasteboard_.changeCount(), 9);
  const std::vector<PasteboardItem> expected = {
      {{"a\uFFFD", "xy"}, {"public.utf8-plain-text", "hi"}}};
  EXPECT_EQ(pasteboard_.items(), expected);
  EXPECT_EQ(pasteboard_.string(), "hi");
}

TEST_F(PasteboardTest, ADeeplyNestedHeaderReadsAsDamaged) {
  const std::size_t depth = 150'000;
  const std::string headers[] = {
      std::string(depth, '['),
      "{\"changeCount\":3,\"items\":" + std::string(depth, '[') + std::string(depth, ']') + "}",
  };
  for (const auto& header : headers) {
    writeRawFile(header + "\nbody");
    EXPECT_TRUE(pasteboard_.items().empty());
    EXPECT_EQ(pasteboard_.changeCount(), 0);
    ASSERT_TRUE(pasteboard_.setString("fresh"));
    EXPECT_EQ(pasteboard_.string(), "fresh");
  }
}

}  // namespace
}  // namespace platform
