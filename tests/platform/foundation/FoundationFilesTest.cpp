#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using testing_support::FaultyFileSystem;
using testing_support::TempDir;

TEST(AtomicWriteTest, ReplacesWholeOrLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  FaultyFileSystem fs;
  const Path file = dir.path() / "data.json";
  ASSERT_TRUE(writeFileAtomically(fs, file, "old"));
  using Fault = FaultyFileSystem::Fault;
  // The steps up to and including the rename. Whichever one fails, the target has not been touched
  // yet, so the old contents must stand. Reading and listing still work with these faults set,
  // which lets the test look at the disk straight away.
  for (const Fault fault : {Fault::open, Fault::append, Fault::sync, Fault::close, Fault::rename}) {
    fs.fail(fault);
    EXPECT_FALSE(writeFileAtomically(fs, file, "new contents"));
    EXPECT_EQ(fs.readFile(file), "old");
    // A temporary that was not removed after the failure would appear here as a second name.
    EXPECT_EQ(fs.listDirectory(dir.path()), std::vector<std::string>{"data.json"});
  }
  // The rename has happened when the directory sync fails: the new file stands, reported failed.
  fs.fail(Fault::syncDirectory);
  // False therefore does not prove that the old file is still there: after this fault the caller
  // finds the new contents.
  EXPECT_FALSE(writeFileAtomically(fs, file, "new"));
  EXPECT_EQ(fs.readFile(file), "new");
  fs.fail(Fault::none);
  // Empty contents are a valid write and give an empty file, not a missing one.
  EXPECT_TRUE(writeFileAtomically(fs, file, ""));
  EXPECT_EQ(fs.readFile(file), "");
}

// A copy appends exactly the bytes asked for, from where the reads have got to, whether the kernel
// copies them or refuses and they go through a buffer; a source that ends first fails it.
TEST(AppendCopyTest, AppendsExactlyTheBytesAskedForWhoeverCopiesThem) {
  TempDir dir;
  std::string bytes(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  ASSERT_TRUE(writeFile(FileSystem::real(), dir.path() / "from", bytes));
  FaultyFileSystem fs;
  for (const auto fault : {FaultyFileSystem::Fault::none, FaultyFileSystem::Fault::copyRefused}) {
    SCOPED_TRACE(static_cast<int>(fault));
    fs.fail(fault);
    for (const std::size_t skip : {std::size_t{0}, std::size_t{1}}) {
      const auto from = fs.openForReading(dir.path() / "from", ReadLimits{});
      ASSERT_TRUE(from);
      char first = 0;
      if (skip == 1) {
        ASSERT_EQ(from->read(&first, 1), 1u);
      }
      auto to = fs.newWritableFile(dir.path() / "to", 0600, false, Symlinks::refuse);
      ASSERT_TRUE(to && to->append("head"));
      // The last byte in; one past the end fails.
      EXPECT_TRUE(appendCopy(fs, *from, *to, bytes.size() - skip - 1));
      EXPECT_TRUE(appendCopy(fs, *from, *to, 1));
      EXPECT_FALSE(appendCopy(fs, *from, *to, 1));
      ASSERT_TRUE(to->close());
      EXPECT_EQ(*FileSystem::real().readFile(dir.path() / "to"), "head" + bytes.substr(skip));
    }
  }
  fs.fail(FaultyFileSystem::Fault::none);
}

// A file read only through `read`, so `skip` is the reading one every other file falls back on.
class ReadOnlyFile final : public ReadableFile {
 public:
  explicit ReadOnlyFile(std::unique_ptr<ReadableFile> file) : file_(std::move(file)) {}
  std::optional<std::size_t> read(char* into, std::size_t room) override {
    return file_->read(into, room);
  }

 private:
  std::unique_ptr<ReadableFile> file_;
};

// Skipping lands where reading the same bytes would, whether the file passes over them by its
// offset or reads them; past the end the next read gives nothing, past the read's bound it fails.
TEST(ReadableFileTest, SkippingLandsWhereReadingWouldAndKeepsTheBound) {
  TempDir dir;
  std::string bytes(100 << 10, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const Path file = dir.path() / "file";
  ASSERT_TRUE(writeFile(FileSystem::real(), file, bytes));
  for (const bool byOffset : {true, false}) {
    SCOPED_TRACE(byOffset ? "by the offset" : "by reading");
    const auto open = [&](std::uint64_t maxBytes) -> std::unique_ptr<ReadableFile> {
      auto opened = FileSystem::real().openForReading(file, ReadLimits{maxBytes, Symlinks::refuse});
      if (!opened || byOffset) return opened;
      return std::make_unique<ReadOnlyFile>(std::move(opened));
    };
    const auto readSome = [](ReadableFile& from, std::size_t room) {
      std::string got(room, '\0');
      const auto n = from.read(got.data(), room);
      return n ? got.substr(0, *n) : std::string("(failed)");
    };
    {
      const auto from = open(ReadLimits::kDefaultMaxBytes);
      ASSERT_TRUE(from);
      EXPECT_EQ(readSome(*from, 2), bytes.substr(0, 2));
      ASSERT_TRUE(from->skip(70 << 10));
      EXPECT_EQ(readSome(*from, 5), bytes.substr(2 + (70 << 10), 5));
      ASSERT_TRUE(from->skip(0));
      EXPECT_EQ(readSome(*from, 1), bytes.substr(7 + (70 << 10), 1));
      // To the last byte, then past the end.
      ASSERT_TRUE(from->skip(bytes.size() - (8 + (70 << 10)) - 1));
      EXPECT_EQ(readSome(*from, 4), bytes.substr(bytes.size() - 1));
      EXPECT_TRUE(from->skip(10));
      EXPECT_EQ(readSome(*from, 4), "");
    }
    {
      // A file that grows past the read's bound as it is read: up to the bound, then past it.
      ASSERT_TRUE(writeFile(FileSystem::real(), file, bytes.substr(0, 40 << 10)));
      const auto from = open(50 << 10);
      ASSERT_TRUE(from);
      ASSERT_TRUE(writeFile(FileSystem::real(), file, bytes));
      EXPECT_TRUE(from->skip((50 << 10) - 1));
      EXPECT_EQ(readSome(*from, 1), bytes.substr((50 << 10) - 1, 1));
      EXPECT_FALSE(from->skip(1));
      ASSERT_TRUE(writeFile(FileSystem::real(), file, bytes));
    }
  }
}

TEST(FileStatusTest, TellsEveryNewVersionOfAFileApart) {
  TempDir dir;
  FileSystem& fs = FileSystem::real();
  const Path file = dir.path() / "suite.json";
  // A file that does not exist has no status at all, not one with size 0.
  EXPECT_FALSE(fs.status(file));
  ASSERT_TRUE(writeFileAtomically(fs, file, "first"));
  const auto first = fs.status(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 5u);
  EXPECT_GE(first->takenAt, first->modified);
  EXPECT_GE(first->changed, first->modified);

  // The same bytes renamed over it make another file.
  ASSERT_TRUE(writeFileAtomically(fs, file, "first"));
  const auto replaced = fs.status(file);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->device, first->device);
  // The new copy was written beside the old file before the rename, so both existed at once and
  // could not share an inode. Size alone would miss this change, as both versions have 5 bytes.
  EXPECT_NE(replaced->inode, first->inode);
  // Not earlier is all that can be asked: two steps close together may get the same time. The same
  // holds for the modified times below.
  EXPECT_GE(replaced->takenAt, first->takenAt);

  // Rewritten in place: the same file, its new size.
  ASSERT_TRUE(writeFile(fs, file, "second, longer"));
  const auto rewritten = fs.status(file);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->inode, replaced->inode);
  // "second, longer" has 14 bytes. With the inode unchanged, size and times are what tell this
  // version from the last.
  EXPECT_EQ(rewritten->size, 14u);
  EXPECT_GE(rewritten->modified, replaced->modified);

  // Through a link, the file it points to, as a read goes.
  const Path link = dir.path() / "link.json";
  std::filesystem::create_symlink(file, link);
  const auto linked = fs.status(link);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->inode, rewritten->inode);
}

// A file committed for its status is predated, so its status vouches for it at once and the next
// write to it, at once and of the same size, is seen: the real file system and clock.
TEST(AtomicWriteTest, ACommitForItsStatusVouchesForTheFileAndAnyLaterWriteIsSeen) {
  TempDir dir;
  FileSystem& fs = FileSystem::real();
  const Path file = dir.path() / "index.json";
  for (int round = 0; round < 50; ++round) {
    auto next = AtomicFile::begin(fs, file);
    ASSERT_TRUE(next && next->append("contents"));
    std::optional<FileStatus> landed;
    ASSERT_TRUE(next->commit(landed));
    ASSERT_TRUE(landed);
    EXPECT_TRUE(landed->vouchesForContents());
    EXPECT_LE(landed->takenAt - landed->modified,
              FileStatus::kSettledAfter + std::chrono::seconds(1));
    const auto now = fs.status(file);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->sameFileAs(*landed));

    ASSERT_TRUE(writeFile(fs, file, "CONTENTS"));
    const auto written = fs.status(file);
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->sameFileAs(*landed)) << "round " << round;
    EXPECT_FALSE(written->vouchesForContents());
  }
  // A commit that fails takes no status.
  FaultyFileSystem faulty;
  faulty.fail(FaultyFileSystem::Fault::rename);
  auto next = AtomicFile::begin(faulty, file);
  ASSERT_TRUE(next && next->append("never"));
  std::optional<FileStatus> landed = FileStatus{};
  EXPECT_FALSE(next->commit(landed));
  EXPECT_FALSE(landed);
}

// The first part shows that reads are shared, the second that a lock that cannot be taken is
// reported as false.
TEST(FileCoordinatorTest, ReadersOverlapAndAFailedLockRunsNothing) {
  TempDir dir;
  FaultyFileSystem fs;
  FileCoordinator coordinator(fs);
  const Path file = dir.path() / "index.json";
  bool innerRan = false;
  // A second reader gets in while the first still holds its read (on another thread, since a
  // thread must not nest coordinated accesses).
  EXPECT_TRUE(coordinator.coordinateReading(file, [&](const Path& location) {
    EXPECT_EQ(location, file);
    std::thread other([&] {
      coordinator.coordinateReading(file, [&](const Path&) { innerRan = true; });
    });
    // Joining inside the block keeps the first read held while the second runs. If readers shut
    // each other out, the test would hang here instead of failing.
    other.join();
  }));
  EXPECT_TRUE(innerRan);

  fs.fail(FaultyFileSystem::Fault::lock);
  bool ran = false;
  EXPECT_FALSE(coordinator.coordinateWriting(file, [&](const Path&) { ran = true; }));
  EXPECT_FALSE(coordinator.coordinateReading(file, [&](const Path&) { ran = true; }));
  // One flag serves both calls: neither block may run without its lock.
  EXPECT_FALSE(ran);
}

TEST(AppGroupContainersTest, OnlyInstalledGroupsWithPlainNamesHaveContainers) {
  TempDir dir;
  AppGroupContainers containers(FileSystem::real(), dir.path());
  // Asking does not create a container; install() has to come first.
  EXPECT_FALSE(containers.containerURLForSecurityApplicationGroupIdentifier("group.a"));
  ASSERT_TRUE(containers.install("group.a"));
  EXPECT_EQ(containers.containerURLForSecurityApplicationGroupIdentifier("group.a"),
            dir.path() / "AppGroups" / "group.a");
  // Names that would not give a direct child of AppGroups: the empty name and "." mean the
  // directory itself, ".." and "../escape" lead out of it, "a/b" goes a level deeper, and joining
  // "/abs" to a path replaces the whole path.
  for (const char* bad : {"", ".", "..", "../escape", "a/b", "/abs"}) {
    EXPECT_FALSE(containers.install(bad)) << bad;
    EXPECT_FALSE(containers.containerURLForSecurityApplicationGroupIdentifier(bad)) << bad;
  }
  // A group name that walks up out of AppGroups finds nothing even when the target exists.
  EXPECT_FALSE(containers.containerURLForSecurityApplicationGroupIdentifier(".."));
}

TEST(AppGroupContainersTest, CurrentOnesAreThoseOfTheInstalledDevice) {
  TempDir first, second;
  FaultyFileSystem fs;
  // Installs group.a under the first root only.
  ASSERT_TRUE(AppGroupContainers(fs, first.path()).install("group.a"));
  Environment environment;
  environment.fs = &fs;
  environment.deviceRoot = first.path();
  {
    Environment::Scope scope(environment);
    EXPECT_EQ(
        AppGroupContainers::current().containerURLForSecurityApplicationGroupIdentifier("group.a"),
        first.path() / "AppGroups" / "group.a");
    // Installing goes through the environment's file system too.
    fs.fail(FaultyFileSystem::Fault::createDirectory);
    EXPECT_FALSE(AppGroupContainers::current().install("group.b"));
    fs.fail(FaultyFileSystem::Fault::none);
  }
  // Same file system, other root: the group exists on disk, but not on this device, so the lookup
  // below must find nothing.
  environment.deviceRoot = second.path();
  Environment::Scope scope(environment);
  EXPECT_FALSE(
      AppGroupContainers::current().containerURLForSecurityApplicationGroupIdentifier("group.a"));
}

TEST(PropertyListTest, ReadsTypedValuesAndRefusesGarbage) {
  const auto plist = PropertyList::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>groups</key><array><string>g1</string><integer>3</integer></array>
  <key>flag</key><true/>
</dict></plist>)");
  ASSERT_TRUE(plist);
  const auto* groups = plist->find("groups");
  ASSERT_TRUE(groups && groups->asArray());
  // Elements keep their order and type: the integer comes back as a 64-bit number, not as the text
  // "3".
  EXPECT_EQ(*groups->asArray(), (PropertyList::Array{"g1", std::int64_t{3}}));
  // Asks first whether the value is a boolean at all; the next line checks that it is true.
  ASSERT_TRUE(plist->find("flag") && plist->find("flag")->asBool());
  EXPECT_TRUE(*plist->find("flag")->asBool());
  EXPECT_EQ(plist->find("missing"), nullptr);
  // Empty text, text that is not XML, a document cut off after a key, and a declaration with no
  // plist after it.
  for (const char* bad : {"", "garbage", "<plist><dict><key>a</key>", "<?xml version=\"1.0\"?>"}) {
    EXPECT_FALSE(PropertyList::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace platform
