// What survives a full disk and a power cut: every clip the store said it kept, an index that
// always decodes, image files on disk before the record that names them, and no orphans.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "platform/ui/images/Image.h"
#include "store/ClipItemCoding.h"
#include "tests/store/StoreFixture.h"

namespace store {
namespace {

// A disk of `quota` bytes under `root`: a write that would take the files under it past the quota
// lands in part and fails, as on a full file system.
class QuotaFileSystem final : public platform::FileSystemWrapper {
 public:
  QuotaFileSystem(platform::Path root, std::uintmax_t quota)
      : FileSystemWrapper(platform::FileSystem::real()), root_(std::move(root)), quota_(quota) {}

  // Only files opened for writing are wrapped; every other call goes straight to the real file
  // system. A null from the real open is passed on as it is, so a failed open stays a failed open
  // and does not count as a full disk.
  std::unique_ptr<platform::WritableFile> newWritableFile(const platform::Path& p, unsigned mode,
                                                          bool exclusive,
                                                          platform::Symlinks symlinks) override {
    auto file = FileSystemWrapper::newWritableFile(p, mode, exclusive, symlinks);
    if (!file) return nullptr;
    return std::make_unique<File>(std::move(file), *this);
  }

 private:
  class File final : public platform::WritableFile {
   public:
    File(std::unique_ptr<platform::WritableFile> file, QuotaFileSystem& fs)
        : file_(std::move(file)), fs_(fs) {}
    bool append(std::string_view data) override {
      // The space in use is measured again at each append, so files the store removes give their
      // room back at once. With a quota of 2097152 and 2097000 bytes used, an append of 500 bytes
      // writes 152 and fails. The comparison before the subtraction keeps the unsigned difference
      // from wrapping to a huge room when the files are already past the quota.
      const std::uintmax_t used = fs_.used();
      const std::uintmax_t room = used < fs_.quota_ ? fs_.quota_ - used : 0;
      if (data.size() <= room) return file_->append(data);
      // The result is dropped because the append is reported as failed either way; what matters is
      // the torn file left behind.
      file_->append(data.substr(0, room));
      return false;
    }
    bool sync() override { return file_->sync(); }
    bool predate(std::chrono::nanoseconds by) override { return file_->predate(by); }
    bool close() override { return file_->close(); }

   private:
    std::unique_ptr<platform::WritableFile> file_;
    QuotaFileSystem& fs_;
  };

  // Sums every regular file at any depth under the root. An index being replaced therefore counts
  // twice, the old one and the new one, until the rename.
  std::uintmax_t used() const {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
  }

  platform::Path root_;
  std::uintmax_t quota_;
};

// Notes the calls that make data durable, in order.
class RecordingFileSystem final : public platform::FileSystemWrapper {
 public:
  RecordingFileSystem() : FileSystemWrapper(platform::FileSystem::real()) {}

  std::unique_ptr<platform::WritableFile> newWritableFile(const platform::Path& p, unsigned mode,
                                                          bool exclusive,
                                                          platform::Symlinks symlinks) override {
    auto file = FileSystemWrapper::newWritableFile(p, mode, exclusive, symlinks);
    if (!file) return nullptr;
    return std::make_unique<File>(std::move(file), *this, p.filename().string());
  }
  // The name is noted with its parent's, as in "sync dir group.test.tandrel/Payloads", which is
  // the form the test looks up.
  bool syncDirectory(const platform::Path& d) override {
    note("sync dir " + d.parent_path().filename().string() + "/" + d.filename().string());
    return FileSystemWrapper::syncDirectory(d);
  }
  bool rename(const platform::Path& from, const platform::Path& to) override {
    // Noted before the call is made, as in `File::sync`, so an event marks the attempt and its
    // place in the order, not its success.
    note("rename to " + to.filename().string());
    return FileSystemWrapper::rename(from, to);
  }

  // Returns a copy taken under the lock, so a test can search it while later calls are still being
  // noted.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  class File final : public platform::WritableFile {
   public:
    File(std::unique_ptr<platform::WritableFile> file, RecordingFileSystem& fs, std::string name)
        : file_(std::move(file)), fs_(fs), name_(std::move(name)) {}
    bool append(std::string_view data) override { return file_->append(data); }
    bool sync() override {
      fs_.note("sync " + name_);
      return file_->sync();
    }
    bool predate(std::chrono::nanoseconds by) override { return file_->predate(by); }
    bool close() override { return file_->close(); }

   private:
    std::unique_ptr<platform::WritableFile> file_;
    RecordingFileSystem& fs_;
    std::string name_;
  };

  void note(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
};

// The same side and seed give the same pixels, and another seed gives another image. Noise hardly
// compresses, so the encoded files stay large enough to fill a small quota. The side must be
// positive for there to be any pixels: 20 gives 20 * 20 * 4 = 1600 bytes.
platform::Image noise(int side, unsigned seed) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
  for (auto& byte : rgba) {
    seed = seed * 1103515245u + 12345u;
    // The byte comes from the higher bits, since the lowest bits of such a generator repeat after
    // a few steps.
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return *platform::Image::fromPixels(side, side, std::move(rgba));
}

class StoreDurabilityTest : public StoreFixture {
 protected:
  // Lists through the real file system, so a fault or quota set for the store cannot change what
  // the test sees.
  std::set<std::string> filesIn(const char* directory) {
    const auto names = platform::FileSystem::real().listDirectory(container_ / directory);
    return {names.begin(), names.end()};
  }
};

TEST_F(StoreDurabilityTest, ImageFilesAndTheirDirectoriesAreSyncedBeforeTheIndexNamesThem) {
  // Declared before the store, which keeps a pointer to it through the environment, so that it is
  // destroyed after the store.
  RecordingFileSystem recording;
  platform::Environment environment = this->environment();
  environment.fs = &recording;
  ClipboardStore s(environment, kGroup);
  ASSERT_EQ(s.tryAddImageClip(noise(20, 1)), StoreOutcome::stored);

  const auto events = recording.events();
  // Gives the position of the event's first occurrence, or `events.size()` when it never happened.
  const auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  const std::string id = s.loadItems().at(0).id.uuidString();
  const auto indexReplaced = at("rename to index.json");
  // Without this check a missing rename would sit at the end and every sync would seem to come
  // before it. A missing sync needs no check of its own: its position is the end, which is not
  // less than the rename's.
  ASSERT_LT(indexReplaced, static_cast<long>(events.size()));
  // Syncing a file makes its bytes durable, but its name lives in the directory, so both must come
  // before the rename.
  const std::string durables[] = {"sync " + id + ".png", "sync dir group.test.tandrel/Payloads",
                                  "sync " + id + "_thumb.jpg",
                                  "sync dir group.test.tandrel/Thumbnails"};
  for (const std::string& durable : durables) {
    EXPECT_LT(at(durable), indexReplaced) << durable;
  }
}

TEST_F(StoreDurabilityTest, AFullDiskLosesNoAcknowledgedClipAndLeavesNoOrphans) {
  QuotaFileSystem disk(container_, 2 << 20);
  platform::Environment environment = this->environment();
  environment.fs = &disk;
  ClipboardStore s(environment, kGroup);

  std::set<std::string> acknowledged;
  int refused = 0;
  // Goes on past the first refusal, so that captures are also tried on a disk that stays nearly
  // full. The bound of 400 ends the loop if the quota is never reached.
  for (int n = 0; refused < 12 && n < 400; ++n) {
    clock_.advance(1);
    // Every third capture is text, starting with n = 0. Text lengths grow with n, so no text
    // repeats an earlier one and `duplicate` cannot come up.
    const bool image = n % 3 != 0;
    const StoreOutcome outcome =
        image ? s.tryAddImageClip(noise(40 + n % 50, static_cast<unsigned>(n)))
              : s.tryAddTextClip(std::string(20000 + n, static_cast<char>('a' + n % 26)),
                                 ClipKind::text);
    if (outcome == StoreOutcome::stored) {
      acknowledged.insert(s.loadItems().front().id.uuidString());
    } else {
      // Nothing half-done is reported as done.
      EXPECT_TRUE(outcome == StoreOutcome::indexNotWritten ||
                  outcome == StoreOutcome::storedWithoutImage)
          << describe(outcome);
      // This outcome counts on both sides: the disk refused the image, yet the record was kept and
      // so must still be there at the end.
      if (outcome == StoreOutcome::storedWithoutImage) {
        acknowledged.insert(s.loadItems().front().id.uuidString());
      }
      ++refused;
    }
    // The index decodes after every capture, full disk or not.
    const auto items = decodeClipItems(indexBytes());
    ASSERT_TRUE(items) << "after capture " << n;
  }
  // Guards against a run in which nothing was refused, where the checks below would prove little.
  ASSERT_GE(refused, 12) << "the disk never filled up";

  const auto items = *decodeClipItems(indexBytes());
  std::set<std::string> recorded, named;
  for (const auto& item : items) {
    recorded.insert(item.id.uuidString());
    if (item.payloadFileName) named.insert(*item.payloadFileName);
    if (item.thumbnailFileName) named.insert(*item.thumbnailFileName);
  }
  for (const auto& id : acknowledged) EXPECT_TRUE(recorded.count(id)) << id;
  // Goes from files to records: a file left by a refused capture has no record naming it and shows
  // up here.
  for (const char* directory : {"Payloads", "Thumbnails"}) {
    for (const auto& file : filesIn(directory)) {
      EXPECT_TRUE(named.count(file)) << directory << "/" << file << " is named by no record";
    }
  }
}

TEST_F(StoreDurabilityTest, FilesOfAClipWhoseRecordWasNotWrittenAreRemoved) {
  ClipboardStore& s = store();
  // Image files are written under their own names and only the index needs the rename, so this
  // fault strikes once the image is already on disk.
  fs_.fail(testing_support::FaultyFileSystem::Fault::rename);
  EXPECT_EQ(s.tryAddImageClip(noise(16, 7)), StoreOutcome::indexNotWritten);
  EXPECT_TRUE(filesIn("Payloads").empty());
  EXPECT_TRUE(filesIn("Thumbnails").empty());
  fs_.fail(testing_support::FaultyFileSystem::Fault::none);
  // The same image is stored, not called a duplicate, because the failed attempt left no record.
  EXPECT_EQ(s.tryAddImageClip(noise(16, 7)), StoreOutcome::stored);
  EXPECT_EQ(filesIn("Payloads").size(), 1u);
}

TEST_F(StoreDurabilityTest, OutcomesSayWhatBecameOfTheClip) {
  using Fault = testing_support::FaultyFileSystem::Fault;
  ClipboardStore& s = store();
  EXPECT_EQ(s.tryAddTextClip("a", ClipKind::text), StoreOutcome::stored);
  EXPECT_EQ(s.tryAddTextClip("a", ClipKind::text), StoreOutcome::duplicate);
  // These two bytes can never occur in UTF-8.
  EXPECT_EQ(s.tryAddTextClip("\xff\xfe", ClipKind::text), StoreOutcome::notEncodable);
  // A width of 0 agrees with an empty pixel buffer, so the image itself can be made and it is the
  // encoding that is refused.
  EXPECT_EQ(s.tryAddImageClip(*platform::Image::fromPixels(0, 4, {})),
            StoreOutcome::imageNotEncodable);
  const std::pair<Fault, StoreOutcome> failures[] = {
      {Fault::lock, StoreOutcome::indexNotLocked},
      {Fault::append, StoreOutcome::indexNotWritten},
      {Fault::sync, StoreOutcome::indexNotWritten},
      {Fault::rename, StoreOutcome::indexNotWritten},
  };
  // The same new text is used under each fault. Had one attempt left a record, the next could
  // answer `duplicate`, and the final list would hold "b" as well as "a".
  for (const auto& [fault, expected] : failures) {
    fs_.fail(fault);
    EXPECT_EQ(s.tryAddTextClip("b", ClipKind::text), expected) << describe(expected);
    EXPECT_FALSE(isRecorded(expected));
  }
  fs_.fail(Fault::none);
  EXPECT_EQ(texts(s.loadItems()), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace store
