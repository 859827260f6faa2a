#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/ui/pasteboard/Pasteboard.h"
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
    // In a test that has not written through the pasteboard yet, the folder does not exist, so it
    // has to be made before the file.
    ASSERT_TRUE(fs_.createDirectory(file_.parent_path(), true, 0700));
    ASSERT_TRUE(writeFile(fs_, file_, bytes));
  }

  // The order of these members matters: file_ is built from dir_, and pasteboard_ from fs_ and
  // file_.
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
  // Held in an optional so that emplace can swap devices later: it destroys the first scope before
  // it constructs the second.
  std::optional<Environment::Scope> scope(std::in_place, environment);
  Pasteboard& general = Pasteboard::general();
  EXPECT_EQ(&Pasteboard::general(), &general);
  ASSERT_TRUE(general.setString("on the first device"));
  // pasteboard_ was given this same path under the device root, so reading the text here also pins
  // down where the general pasteboard keeps its file.
  EXPECT_EQ(pasteboard_.string(), "on the first device");
  // A fault set on fs_ can only stop this write if the general pasteboard goes through the
  // environment's file system.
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
  // Still 1: neither the failed write nor the second device's write moved the first device's
  // count.
  EXPECT_EQ(pasteboard_.changeCount(), 1);
}

TEST_F(PasteboardTest, EveryWriteReplacesTheContentAndMovesTheCountOn) {
  EXPECT_EQ(pasteboard_.changeCount(), 0);
  EXPECT_TRUE(pasteboard_.items().empty());
  EXPECT_FALSE(pasteboard_.string());

  ASSERT_TRUE(pasteboard_.setString("Bună"));
  EXPECT_EQ(pasteboard_.changeCount(), 1);
  EXPECT_EQ(pasteboard_.string(), "Bună");

  // The length of 15 keeps the NUL in the middle. The data also holds a newline and JSON, so
  // reading it back whole shows that entries are split by length and not by their content.
  const std::string binary("\x89PNG\r\n\0\n{\"x\":1}", 15);
  const std::vector<PasteboardItem> items = {
      {{"public.utf8-plain-text", "line one\nline two"}, {"com.example.rich", binary}},
      {{"public.url", "https://exemplu.ro"}},
      {{"org.nspasteboard.ConcealedType", ""}}};
  ASSERT_TRUE(pasteboard_.setItems(items));
  EXPECT_EQ(pasteboard_.changeCount(), 2);
  EXPECT_EQ(pasteboard_.items(), items);
  EXPECT_EQ(pasteboard_.string(), "line one\nline two");
  // The entry's data is empty, so the type alone has to be enough to be found.
  EXPECT_TRUE(pasteboard_.containsType(Pasteboard::kConcealedType));
  EXPECT_FALSE(pasteboard_.containsType(Pasteboard::kTransientType));
  EXPECT_FALSE(pasteboard_.image());  // "com.example.rich" is not an image type

  // Clearing is a write like the others and moves the count from 2 to 3.
  ASSERT_TRUE(pasteboard_.setItems({}));
  EXPECT_EQ(pasteboard_.changeCount(), 3);
  EXPECT_TRUE(pasteboard_.items().empty());
}

TEST_F(PasteboardTest, TextAndImagesAreReadSafely) {
  ASSERT_TRUE(pasteboard_.setData(std::string("a\xFF" "b", 3), Pasteboard::kPlainTextType));
  EXPECT_EQ(pasteboard_.string(), "a\uFFFDb");

  // One opaque red pixel and one blue pixel at alpha 128. Blue must come back as 255;
  // premultiplied data would give 128.
  const auto image = Image::fromPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
  ASSERT_TRUE(pasteboard_.setImage(*image));
  const auto back = pasteboard_.image();
  ASSERT_TRUE(back);
  EXPECT_EQ(std::vector<std::uint8_t>(back->pixels().begin(), back->pixels().end()),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
  EXPECT_FALSE(pasteboard_.string());

  // The PNG signature is correct but what follows is not, so image() has to decode the data and
  // not just recognise its start.
  ASSERT_TRUE(pasteboard_.setData("\x89PNG\r\n\x1a\ntruncated", Pasteboard::kPNGType));
  EXPECT_FALSE(pasteboard_.image());
}

TEST_F(PasteboardTest, ADamagedFileReadsEmptyAndAFailedWriteKeepsTheOldContent) {
  ASSERT_TRUE(pasteboard_.setString("kept"));
  // Rename is the step that puts new content in place, so when it fails the old file must still be
  // whole.
  fs_.fail(FaultyFileSystem::Fault::rename);
  EXPECT_FALSE(pasteboard_.setString("lost"));
  fs_.fail(FaultyFileSystem::Fault::none);
  EXPECT_EQ(pasteboard_.string(), "kept");
  EXPECT_EQ(pasteboard_.changeCount(), 1);

  // Each entry breaks differently, for example a length of 99 over a body of 5 bytes, or a count
  // stored as a string.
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
  // Starts one below the largest value: the first write reaches it, and the second would overflow.
  // The count goes to 1 because 0 is what a pasteboard with no file reports.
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
  // One bad type refuses the whole call, so the valid text listed before it must not be stored
  // either.
  EXPECT_FALSE(
      pasteboard_.setItems({{{"public.utf8-plain-text", "lost"}, {"com.example.\xC3(", ""}}}));
  EXPECT_EQ(pasteboard_.string(), "kept");
  EXPECT_EQ(pasteboard_.changeCount(), 1);

  // A file written before the check keeps its count and items; the type reads as U+FFFD.
  writeRawFile(
      "{\"changeCount\":9,\"items\":[[{\"type\":\"a\xFF\",\"length\":2},"
      "{\"type\":\"public.utf8-plain-text\",\"length\":2}]]}\nxyhi");
  EXPECT_EQ(pasteboard_.changeCount(), 9);
  // The lengths 2 and 2 cut the body "xyhi" into "xy" and "hi".
  const std::vector<PasteboardItem> expected = {
      {{"a\uFFFD", "xy"}, {"public.utf8-plain-text", "hi"}}};
  EXPECT_EQ(pasteboard_.items(), expected);
  EXPECT_EQ(pasteboard_.string(), "hi");
}

TEST_F(PasteboardTest, ADeeplyNestedHeaderReadsAsDamaged) {
  // Deep enough to exhaust the stack of a parser that recurses once per bracket.
  const std::size_t depth = 150'000;
  // The first header never closes its brackets. The second closes them and has a readable count of
  // 3, yet must report 0, so depth alone makes a header count as damaged.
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

// Counts the bytes every read hands back, whole-file reads and reads in pieces alike.
class ByteCountingFileSystem final : public FileSystemWrapper {
 public:
  ByteCountingFileSystem() : FileSystemWrapper(FileSystem::real()) {}

  using FileSystemWrapper::readFile;
  std::optional<std::string> readFile(const Path& p, const ReadLimits& limits) override {
    auto bytes = FileSystemWrapper::readFile(p, limits);
    if (bytes) read_ += bytes->size();
    return bytes;
  }
  std::unique_ptr<ReadableFile> openForReading(const Path& p, const ReadLimits& limits) override {
    auto file = FileSystemWrapper::openForReading(p, limits);
    if (!file) return nullptr;
    return std::make_unique<Counted>(std::move(file), read_);
  }

  std::uint64_t takeBytesRead() { return read_.exchange(0); }

 private:
  class Counted final : public ReadableFile {
   public:
    Counted(std::unique_ptr<ReadableFile> file, std::atomic<std::uint64_t>& read)
        : file_(std::move(file)), read_(read) {}
    std::optional<std::size_t> read(char* into, std::size_t room) override {
      const auto got = file_->read(into, room);
      if (got) read_ += *got;
      return got;
    }

   private:
    std::unique_ptr<ReadableFile> file_;
    std::atomic<std::uint64_t>& read_;
  };

  std::atomic<std::uint64_t> read_{0};
};

// The keyboard asks for the count every two seconds with whatever is on the pasteboard; what one
// ask reads must not grow with what was copied, while the content read on a change still is all
// of it.
TEST_F(PasteboardTest, TheCountIsReadFromTheHeaderAlone) {
  constexpr std::uint64_t kFewKiB = 4096;
  constexpr std::size_t kPicture = std::size_t{20} << 20;
  // Many representations make a header of several of the pieces it is read in.
  std::vector<PasteboardItem> manyTypes(1);
  for (int i = 0; i < 60; ++i) {
    manyTypes[0].push_back({"com.example.representation-" + std::to_string(i), "x"});
  }
  struct Case {
    const char* name;
    std::vector<PasteboardItem> items;  // none: never written
    bool write;
  };
  const Case cases[] = {
      {"never copied", {}, false},
      {"nothing", {}, true},
      {"text", {{{std::string(Pasteboard::kPlainTextType), "Bună ziua"}}}, true},
      {"20 MiB picture",
       {{{std::string(Pasteboard::kPNGType), std::string(kPicture, '\x89')}}},
       true},
      {"a header of 60 types", manyTypes, true},
  };
  ByteCountingFileSystem counting;
  Pasteboard polled(counting, file_);
  std::int64_t expected = 0;
  for (const auto& c : cases) {
    if (c.write) {
      ASSERT_TRUE(pasteboard_.setItems(c.items)) << c.name;
      ++expected;
    }
    counting.takeBytesRead();
    for (int tick = 0; tick < 3; ++tick) {
      EXPECT_EQ(polled.changeCount(), expected) << c.name;
      const std::uint64_t read = counting.takeBytesRead();
      EXPECT_LE(read, kFewKiB) << c.name;
      if (c.write) {
        EXPECT_GT(read, 0u) << c.name;  // the file itself is asked, not a memory of it
      }
    }
    std::uint64_t contentBytes = 0;
    for (const auto& item : c.items) {
      for (const auto& representation : item) contentBytes += representation.data.size();
    }
    EXPECT_EQ(polled.contents().items, c.items) << c.name;
    EXPECT_GE(counting.takeBytesRead(), contentBytes) << c.name;
  }
}

// The device and the keyboard each write the pasteboard through their own object (and process);
// each sees the other's write at its next ask, even one that leaves the file as large as before.
TEST_F(PasteboardTest, AWriteIsSeenAtOnceFromEitherSide) {
  ByteCountingFileSystem keyboardFs;
  Pasteboard device(fs_, file_);
  Pasteboard keyboard(keyboardFs, file_);
  ASSERT_TRUE(device.setString("a"));
  EXPECT_EQ(keyboard.changeCount(), 1);
  ASSERT_TRUE(device.setString("b"));  // same size, same second
  EXPECT_EQ(keyboard.changeCount(), 2);
  EXPECT_EQ(keyboard.string(), "b");

  ASSERT_TRUE(keyboard.setData(std::string(1 << 20, 'p'), Pasteboard::kPNGType));
  EXPECT_EQ(device.changeCount(), 3);
  ASSERT_TRUE(keyboard.setData(std::string(1 << 20, 'q'), Pasteboard::kPNGType));
  EXPECT_EQ(device.changeCount(), 4);
  EXPECT_EQ(*Pasteboard::imageDataIn(device.items()), std::string(1 << 20, 'q'));
  // A write takes the count it moves on from the header too.
  keyboardFs.takeBytesRead();
  ASSERT_TRUE(keyboard.setString("c"));
  EXPECT_LE(keyboardFs.takeBytesRead(), 4096u);
  EXPECT_EQ(device.changeCount(), 5);
}

// Reading only the header gives the count the whole-file read gives, on every damaged file too.
TEST_F(PasteboardTest, ADamagedHeaderGivesTheCountAWholeReadGives) {
  struct Case {
    std::string bytes;
    std::int64_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"no header line", 0},
      {"{\"changeCount\":4,\"items\":[]}", 0},  // ends before its newline
      {"{\"changeCount\":4,\"items\":[]", 0},
      {"{\"changeCount\":4}\n", 0},
      {"{\"items\":[]}\n", 0},
      {"{\"changeCount\":\"4\",\"items\":[]}\n", 0},
      {"{\"changeCount\":4.5,\"items\":[]}\n", 0},
      {"{\"changeCount\":4,\"items\":{}}\n", 0},
      {"[1,2]\n", 0},
      {"\n{\"changeCount\":4,\"items\":[]}\n", 0},
      {"{\"changeCount\":4,\"items\":[]}\n", 4},
      {"{\"changeCount\":4,\"items\":[]}\r\n", 4},
      {"{\"changeCount\":4,\"items\":[[{\"type\":\"t\",\"length\":99}]]}\nshort", 4},
      {"{\"changeCount\":4,\"items\":[[{\"type\":\"t\"}]]}\n", 4},
      {"{\"changeCount\":4,\"items\":[7]}\n", 4},
      {"{\"changeCount\":6,\"items\":[[{\"type\":\"a\xFF\",\"length\":0}]]}\n", 6},
      {"{\"changeCount\":-3,\"items\":[]}\n", -3},
      {"{\"changeCount\":7,\"items\":[]}\n" + std::string(3000, '\n'), 7},
      {"{\"changeCount\":8,\"items\":[]," + std::string(3000, ' ') + "\"x\":1}\nbody", 8},
  };
  for (const auto& c : cases) {
    writeRawFile(c.bytes);
    EXPECT_EQ(pasteboard_.changeCount(), c.count) << c.bytes;
    EXPECT_EQ(pasteboard_.contents().changeCount, c.count) << c.bytes;
  }
  // A header that cannot be read at all is no count, as the whole file would be no content.
  ASSERT_TRUE(pasteboard_.setString("unreadable"));
  fs_.fail(FaultyFileSystem::Fault::read);
  EXPECT_EQ(pasteboard_.changeCount(), 0);
  fs_.fail(FaultyFileSystem::Fault::none);
}

// Bytes handed out in pieces of a chosen size, as a file read a piece at a time; it can fail at
// one piece, or hold other than what the writer was told.
class PieceSource final : public ReadableFile {
 public:
  PieceSource(std::string bytes, std::size_t piece, int failAtPiece = -1)
      : bytes_(std::move(bytes)), piece_(piece), failAtPiece_(failAtPiece) {}
  std::optional<std::size_t> read(char* into, std::size_t room) override {
    if (pieces_++ == failAtPiece_) return std::nullopt;
    const std::size_t n = std::min({room, piece_, bytes_.size() - offset_});
    std::copy_n(bytes_.data() + offset_, n, into);
    offset_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  int failAtPiece_;
  int pieces_ = 0;
  std::size_t offset_ = 0;
};

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

// A write from a reader leaves the very file a write of the whole bytes leaves, whatever the
// length against the writer's piece (256 KiB) and the reader's, and whatever the bytes hold.
TEST_F(PasteboardTest, AWriteFromAReaderLeavesTheFileTheWholeWriteLeaves) {
  constexpr std::size_t kWriterPiece = std::size_t{256} << 10;
  struct Case {
    std::string type;
    std::string bytes;
    std::size_t readerPiece;
  };
  const Case cases[] = {
      {"public.png", "", 4096},
      {"public.png", "\x89PNG\r\n\x1a\n", 1},
      {"public.jpeg", "\n\n{\"changeCount\":9}\n\0", 3},
      {"com.example.ünïcode", patterned(kWriterPiece - 1), 65536},
      {"public.png", patterned(kWriterPiece), kWriterPiece},
      {"public.png", patterned(kWriterPiece + 1), 1000},
      {"public.jpeg", patterned(3 * kWriterPiece + 17), kWriterPiece + 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.bytes.size()));
    ASSERT_TRUE(pasteboard_.setItems({{{c.type, c.bytes}}}));
    const auto whole = fs_.readFile(file_, ReadLimits{});
    ASSERT_TRUE(whole);
    const auto count = pasteboard_.changeCount();
    PieceSource source(c.bytes, c.readerPiece);
    ASSERT_TRUE(pasteboard_.setDataFrom(source, c.bytes.size(), c.type));
    // The whole write's file under the next count.
    const std::string before = "{\"changeCount\":" + std::to_string(count) + ",";
    ASSERT_TRUE(whole->starts_with(before));
    EXPECT_EQ(fs_.readFile(file_, ReadLimits{}),
              "{\"changeCount\":" + std::to_string(count + 1) + "," + whole->substr(before.size()));
    const auto items = pasteboard_.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (PasteboardItem{{c.type, c.bytes}}));
  }
  // The format every build reads: the header line, then the bytes.
  PieceSource source("hello", 2);
  ASSERT_TRUE(pasteboard_.setDataFrom(source, 5, "public.utf8-plain-text"));
  const auto count = std::to_string(pasteboard_.changeCount());
  EXPECT_EQ(fs_.readFile(file_, ReadLimits{}),
            "{\"changeCount\":" + count +
                ",\"items\":[[{\"type\":\"public.utf8-plain-text\",\"length\":5}]]}\nhello");
}

// A write from a reader that fails at any piece, holds fewer or more bytes than it was said to, or
// whose file cannot take a piece, leaves the old pasteboard exactly, count and all, and no
// temporary beside it.
TEST_F(PasteboardTest, AWriteFromAReaderFailingAtAPieceLeavesTheOldPasteboard) {
  ASSERT_TRUE(pasteboard_.setString("the old content"));
  const auto old = fs_.readFile(file_, ReadLimits{});
  ASSERT_TRUE(old);
  const std::string bytes = patterned((std::size_t{256} << 10) * 3 + 100);
  struct Case {
    const char* what;
    std::uint64_t length;
    int failAtPiece;
    int appendsBeforeFailing;
  };
  const Case cases[] = {
      {"the first read fails", bytes.size(), 0, -1},
      {"a middle read fails", bytes.size(), 2, -1},
      {"the last read fails", bytes.size(), 3, -1},
      {"the read for the end fails", bytes.size(), 4, -1},
      {"the source holds one byte fewer", bytes.size() + 1, -1, -1},
      {"the source holds one byte more", bytes.size() - 1, -1, -1},
      {"the header cannot be written", bytes.size(), -1, 0},
      {"the first piece cannot be written", bytes.size(), -1, 1},
      {"the last piece cannot be written", bytes.size(), -1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.appendsBeforeFailing >= 0) fs_.failAppendsAfter(c.appendsBeforeFailing);
    PieceSource source(bytes, std::size_t{256} << 10, c.failAtPiece);
    EXPECT_FALSE(pasteboard_.setDataFrom(source, c.length, "public.png"));
    fs_.fail(FaultyFileSystem::Fault::none);
    EXPECT_EQ(fs_.readFile(file_, ReadLimits{}), old);
    EXPECT_EQ(fs_.listDirectory(file_.parent_path()),
              std::vector<std::string>{file_.filename().string()});
  }
  // The last value in: all pieces read and written, the end found where the header says.
  fs_.failAppendsAfter(5);
  PieceSource source(bytes, std::size_t{256} << 10);
  EXPECT_TRUE(pasteboard_.setDataFrom(source, bytes.size(), "public.png"));
  fs_.fail(FaultyFileSystem::Fault::none);
  EXPECT_EQ(pasteboard_.changeCount(), 2);
}

}  // namespace
}  // namespace platform
