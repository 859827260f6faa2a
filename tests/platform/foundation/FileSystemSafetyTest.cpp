// What the real file system refuses: outside files that are not plain files, files past a size
// bound, and symbolic links planted where private files are written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/FileSystem.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using testing_support::TempDir;

// Fixture with two sibling directories: tests work in inside() and plant links there that lead to
// outside(). A link that is wrongly followed shows up as outside bytes being read, or as a change
// in outside().
class FileSystemSafetyTest : public ::testing::Test {
 protected:
  FileSystemSafetyTest() {
    std::filesystem::create_directory(inside());
    std::filesystem::create_directory(outside());
    EXPECT_TRUE(writeFile(fs_, outside() / "secret.json", "outside bytes"));
    EXPECT_TRUE(writeFile(fs_, inside() / "plain.json", "inside bytes"));
  }

  Path inside() const { return dir_.path() / "inside"; }
  Path outside() const { return dir_.path() / "outside"; }

  FileSystem& fs_ = FileSystem::real();
  TempDir dir_;
};

// A refused read gives nullopt, not an error or a shortened text, so one table can hold both the
// allowed and the refused cases.
TEST_F(FileSystemSafetyTest, ReadsOnlyRegularFilesWithinTheBound) {
  // The device has no end, so a reader that went on until the end of the file would not come back.
  std::filesystem::create_symlink("/dev/zero", inside() / "zero");
  // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((inside() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside() / "secret.json", inside() / "link.json");
  std::filesystem::create_directory_symlink(outside(), inside() / "linked-dir");

  const ReadLimits followAny{};
  // Keeps the default size bound, so that in these cases only the link decides the result.
  const ReadLimits refuseLinks{ReadLimits::kDefaultMaxBytes, Symlinks::refuse};
  struct Case {
    const char* what;
    Path path;
    ReadLimits limits;
    std::optional<std::string> expected;
  };
  // "inside bytes" is 12 bytes long: a bound of 12 returns all of it, and a bound of 11 returns
  // nothing instead of the first 11 bytes. In the linked-dir case the file itself is plain and the
  // link sits earlier in the path, so looking at the last name alone would miss it.
  const Case cases[] = {
      {"a plain file", inside() / "plain.json", followAny, "inside bytes"},
      {"exactly at the bound", inside() / "plain.json", ReadLimits{12, Symlinks::follow},
       "inside bytes"},
      {"one byte past the bound", inside() / "plain.json", ReadLimits{11, Symlinks::follow},
       std::nullopt},
      {"an endless device", inside() / "zero", followAny, std::nullopt},
      {"a FIFO nobody writes (must not block)", inside() / "fifo", followAny, std::nullopt},
      {"a directory", inside(), followAny, std::nullopt},
      {"a link, followed", inside() / "link.json", followAny, "outside bytes"},
      {"a link, refused", inside() / "link.json", refuseLinks, std::nullopt},
      {"a file in a linked directory, refused", inside() / "linked-dir" / "secret.json",
       refuseLinks, std::nullopt},
      {"a plain file, links refused", inside() / "plain.json", refuseLinks, "inside bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs_.readFile(c.path, c.limits), c.expected) << c.what;
  }
}

TEST_F(FileSystemSafetyTest, WritesRefusingLinksNeverLeaveTheDirectory) {
  std::filesystem::create_symlink(outside() / "secret.json", inside() / "link.json");
  std::filesystem::create_directory_symlink(outside(), inside() / "linked-dir");

  // A link at the name, or a link for the directory: nothing is written through either.
  EXPECT_FALSE(fs_.newWritableFile(inside() / "link.json", 0600, false, Symlinks::refuse));
  EXPECT_FALSE(
      fs_.newWritableFile(inside() / "linked-dir" / "new.png", 0600, true, Symlinks::refuse));
  // This function is given no Symlinks argument, yet it must refuse the linked directory as well.
  EXPECT_FALSE(writeNewFileDurably(fs_, inside() / "linked-dir" / "new.png", "x", 0600));
  EXPECT_FALSE(writeFileAtomically(fs_, inside() / "linked-dir" / "secret.json", "x", 0600,
                                   Symlinks::refuse));
  EXPECT_EQ(fs_.readFile(outside() / "secret.json"), "outside bytes");
  // The listing also catches a new.png or a temporary left behind, which the contents of
  // secret.json would not show.
  EXPECT_EQ(fs_.listDirectory(outside()), std::vector<std::string>{"secret.json"});

  // An atomic write replaces a link at its name instead of writing through it.
  EXPECT_TRUE(writeFileAtomically(fs_, inside() / "link.json", "new", 0600, Symlinks::refuse));
  // is_symlink looks at the name itself without following it, so this proves that the link is gone
  // and a regular file has taken its place.
  EXPECT_FALSE(std::filesystem::is_symlink(inside() / "link.json"));
  EXPECT_EQ(fs_.readFile(inside() / "link.json"), "new");
  EXPECT_EQ(fs_.readFile(outside() / "secret.json"), "outside bytes");
}

// The second write must report failure as well as leave the first contents alone, so a caller can
// tell that its name was taken.
TEST_F(FileSystemSafetyTest, NewDurableFilesNeverReplaceOne) {
  EXPECT_TRUE(writeNewFileDurably(fs_, inside() / "a.png", "first", 0600));
  EXPECT_FALSE(writeNewFileDurably(fs_, inside() / "a.png", "second", 0600));
  EXPECT_EQ(fs_.readFile(inside() / "a.png"), "first");
}

TEST_F(FileSystemSafetyTest, StaleTemporariesOfOneFileAreRemovedAndNothingElse) {
  // The pattern is a dot, the file's name, a dot, some middle part and .tmp.
  const std::vector<std::string> stale = {".index.json.0F3A.tmp", ".index.json.B2C9-11.tmp"};
  // Near misses, in order: the file itself, no middle part, no leading dot, another file's name,
  // and a name with neither the dot nor the .tmp ending.
  const std::vector<std::string> kept = {"index.json", ".index.json.tmp", "index.json.x.tmp",
                                         ".other.json.0F3A.tmp", "index.json.unreadable-2"};
  for (const auto& name : stale) ASSERT_TRUE(writeFile(fs_, inside() / name, "old copy"));
  for (const auto& name : kept) ASSERT_TRUE(writeFile(fs_, inside() / name, "keep"));
  removeStaleTemporaries(fs_, inside() / "index.json");
  auto left = fs_.listDirectory(inside());
  // Sorted on both sides, since a directory listing comes in no promised order.
  std::sort(left.begin(), left.end());
  auto expected = kept;
  // Written by the fixture's constructor, so it is there too.
  expected.push_back("plain.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace platform
