#include "store/ClipboardStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "store/ClipItemCoding.h"
#include "store/IndexPlaces.h"
#include "store/NewestDigest.h"
#include "tests/store/StoreFixture.h"

namespace store {
namespace {

using Fault = testing_support::FaultyFileSystem::Fault;

unsigned permissions(const platform::Path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

using ClipboardStoreTest = StoreFixture;

TEST_F(ClipboardStoreTest, CreationLaysOutThePrivateContainer) {
  EXPECT_EQ(store().containerURL(), container_);
  EXPECT_EQ(store().indexURL(), container_ / "index.json");
  EXPECT_EQ(store().payloadsDir() / "X.png", container_ / "Payloads" / "X.png");
  EXPECT_EQ(store().thumbsDir() / "X_thumb.jpg", container_ / "Thumbnails" / "X_thumb.jpg");
  EXPECT_EQ(containerEntries(), (std::vector<std::string>{"Payloads", "Thumbnails"}));
  EXPECT_EQ(permissions(container_ / "Payloads"), 0700u);
  EXPECT_EQ(permissions(container_ / "Thumbnails"), 0700u);
  EXPECT_TRUE(store().loadItems().empty());

  store().insertClip(textClip("first"));
  EXPECT_EQ(permissions(container_ / "index.json"), 0600u);
  EXPECT_EQ(containerEntries(),
            (std::vector<std::string>{"Payloads", "Thumbnails", "index.json", "index.newest"}));
  EXPECT_EQ(permissions(container_ / "index.newest"), 0600u);
}

TEST_F(ClipboardStoreTest, ExistingDirectoriesOrOneInTheWayDoNotStopCreation) {
  std::filesystem::create_directories(container_ / "Thumbnails");
  platform::writeFile(platform::FileSystem::real(), container_ / "Payloads", "in the way");
  store().insertClip(textClip("still works"));
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"still works"}));
  EXPECT_FALSE(std::filesystem::is_directory(container_ / "Payloads"));
}

TEST_F(ClipboardStoreTest, InsertionsGoToTheFrontAndLoadingSortsNewestFirst) {
  for (const char* text : {"A", "B", "C"}) {
    store().insertClip(textClip(text));
    clock_.advance(1);
  }
  const auto file = decodeClipItems(indexBytes());
  ASSERT_TRUE(file);
  EXPECT_EQ(texts(*file), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(ClipboardStoreTest, LoadingOrdersByTimeWithTiesInFileOrder) {
  // File order: older first, then two clips of one moment, then the newest.
  ClipItem old = textClip("old");
  old.createdAt = platform::Date{10};
  ClipItem tieInsertedLater = textClip("tie, inserted later");
  tieInsertedLater.createdAt = platform::Date{20};
  ClipItem tieInsertedEarlier = textClip("tie, inserted earlier");
  tieInsertedEarlier.createdAt = platform::Date{20};
  ClipItem newest = textClip("newest");
  newest.createdAt = platform::Date{30};
  writeIndex(*encodeClipItems(std::vector{old, tieInsertedLater, tieInsertedEarlier, newest}));
  EXPECT_EQ(texts(store().loadItems()),
            (std::vector<std::string>{"newest", "tie, inserted later", "tie, inserted earlier",
                                      "old"}));

  // Two more clips of that moment through the store: the later insertion comes first.
  clock_.set(platform::Date{20});
  store().insertClip(textClip("x"));
  store().insertClip(textClip("y"));
  EXPECT_EQ(texts(store().loadItems()),
            (std::vector<std::string>{"newest", "y", "x", "tie, inserted later",
                                      "tie, inserted earlier", "old"}));
}

// The readers that show a few clips (the strip, the widget, a limited list) read them in bounded
// memory; they must get exactly what the front of loadItems gives, and nothing when it gives
// nothing.
TEST_F(ClipboardStoreTest, TheNewestFewAreTheFrontOfLoadingWhateverTheIndex) {
  std::mt19937_64 random(23);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 40)(random);
    // Few moments, so many clips share one; in any order, as another writer could leave them.
    const int moments = std::uniform_int_distribution<int>(1, 6)(random);
    std::vector<ClipItem> clips;
    for (std::size_t i = 0; i < size; ++i) {
      clips.push_back(textClip("clip " + std::to_string(i)));
      clips.back().createdAt =
          platform::Date{static_cast<double>(std::uniform_int_distribution<int>(0, moments)(random))};
    }
    std::string index = *encodeClipItems(clips);
    const int damage = std::uniform_int_distribution<int>(0, 4)(random);
    if (damage == 0 && !index.empty()) {
      index[std::uniform_int_distribution<std::size_t>(0, index.size() - 1)(random)] = '}';
    } else if (damage == 1) {
      index = index.substr(0, std::uniform_int_distribution<std::size_t>(0, index.size())(random));
    }
    writeIndex(index);
    const std::vector<ClipItem> all = store().loadItems();
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, size / 2,
                                    size, size + 5}) {
      const std::vector<ClipItem> few = store().loadNewestItems(count);
      const std::vector<ClipItem> front(all.begin(),
                                        all.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(count, all.size())));
      EXPECT_EQ(texts(few), texts(front)) << count << " of " << index;
    }
    const auto newest = store().newestItem();
    EXPECT_EQ(newest.has_value(), !all.empty());
    if (newest && !all.empty()) {
      EXPECT_EQ(newest->text, all.front().text);
    }
    // Insertions of any moment, earlier ones included, then leave their digest: the same answers.
    for (int insertion = 0; insertion < 2; ++insertion) {
      ClipItem inserted = textClip("inserted " + std::to_string(insertion));
      inserted.createdAt =
          platform::Date{static_cast<double>(std::uniform_int_distribution<int>(0, moments)(random))};
      store().insertClip(inserted);
    }
    const std::vector<ClipItem> after = store().loadItems();
    for (const std::size_t count : {std::size_t{1}, size / 2, size + 2, NewestDigest::kClips}) {
      const std::size_t expected = std::min(count, after.size());
      EXPECT_EQ(texts(store().loadNewestItems(count)),
                texts(std::vector(after.begin(), after.begin() + std::ptrdiff_t(expected))))
          << count << " after inserting into " << index;
    }
  }
}

// After an insertion the few newest come from its digest, at the cost of those clips alone, and
// agree with loading everything; the digest follows every insertion, ties and older times
// included, past the most it holds.
TEST_F(ClipboardStoreTest, TheNewestFewComeFromTheDigestAnInsertionLeaves) {
  std::mt19937_64 random(61);
  for (int i = 0; i < 75; ++i) {
    ClipItem clip = textClip("clip " + std::to_string(i));
    clip.createdAt = platform::Date{static_cast<double>(std::uniform_int_distribution<int>(0, 9)(random))};
    store().insertClip(clip);
    if (i % 10 != 9) continue;
    const std::vector<ClipItem> all = store().loadItems();
    for (const std::size_t count : {std::size_t{1}, std::size_t{7}, NewestDigest::kClips}) {
      const int readsBefore = fs_.reads();
      const std::vector<ClipItem> few = store().loadNewestItems(count);
      EXPECT_EQ(fs_.reads() - readsBefore, 1) << "only the digest is read";
      const std::size_t expected = std::min(count, all.size());
      EXPECT_EQ(texts(few), texts(std::vector(all.begin(), all.begin() + std::ptrdiff_t(expected))))
          << count << " after " << i + 1;
    }
  }
  const std::vector<ClipItem> all = store().loadItems();
  EXPECT_EQ(texts(store().loadNewestItems(70)), texts(std::vector(all.begin(), all.begin() + 70)));
}

// A reader that kept part of a clip's text gets the whole again by the clip's id: among the newest
// from the digest alone, further back from the index; not at all for a clip the index lacks, or an
// index that no longer decodes.
TEST_F(ClipboardStoreTest, AClipsWholeTextIsFoundByItsId) {
  std::vector<ClipItem> clips;
  for (int i = 0; i < 70; ++i) {
    clips.push_back(textClip(std::string(1000 + i, 'a' + i % 26)));
    clock_.advance(1);
    store().insertClip(clips.back());
  }
  ClipItem picture = textClip("");
  picture.kind = ClipKind::image;
  picture.text.reset();
  store().insertClip(picture);

  const int readsBefore = fs_.reads();
  EXPECT_EQ(store().textOf(clips.back().id), clips.back().text);
  EXPECT_EQ(fs_.reads() - readsBefore, 1) << "only the digest is read";
  // The 61st newest and older are not in the digest.
  for (const std::size_t back : {std::size_t{0}, std::size_t{5}, std::size_t{69}}) {
    EXPECT_EQ(store().textOf(clips[back].id), clips[back].text) << back;
  }
  EXPECT_EQ(store().textOf(picture.id), std::nullopt);
  EXPECT_EQ(store().textOf(uuids_.next()), std::nullopt);

  // A damaged record after the one asked for still fails the whole index.
  std::string bytes = indexBytes();
  bytes.replace(bytes.size() - 2, 1, "x");
  writeIndex(bytes);
  EXPECT_EQ(store().textOf(clips[69].id), std::nullopt);
  EXPECT_EQ(store().textOf(clips[0].id), std::nullopt);
}

// Counts the bytes read from files opened for reading, to tell a record read alone from a history
// read through.
class ByteCounting final : public platform::FileSystemWrapper {
 public:
  explicit ByteCounting(platform::FileSystem& target) : FileSystemWrapper(target) {}
  std::unique_ptr<platform::ReadableFile> openForReading(
      const platform::Path& p, const platform::ReadLimits& limits) override {
    class Counted final : public platform::ReadableFile {
     public:
      Counted(std::unique_ptr<platform::ReadableFile> file, std::size_t& bytes)
          : file_(std::move(file)), bytes_(bytes) {}
      std::optional<std::size_t> read(char* into, std::size_t room) override {
        const auto got = file_->read(into, room);
        if (got) bytes_ += *got;
        return got;
      }

     private:
      std::unique_ptr<platform::ReadableFile> file_;
      std::size_t& bytes_;
    };
    auto file = FileSystemWrapper::openForReading(p, limits);
    if (!file) return file;
    return std::make_unique<Counted>(std::move(file), bytes);
  }
  std::size_t bytes = 0;
};

// A long text among the newest is only its first part in the digest: readers that show clips get
// that part, marked cut, from the digest alone; a reader of whole texts, the whole-text lookup and
// the repeat test still see the whole text, decomposed or composed either way round.
TEST_F(ClipboardStoreTest, ALongNewestTextIsCutInTheDigestAndWholeForWholeTextReaders) {
  std::string decomposed;
  std::string composed;
  // Past what the digest keeps whole.
  while (composed.size() <= NewestDigest::kWholeTextBytes) {
    decomposed += "s\u0326";
    composed += "\u0219";
  }
  store().insertClip(textClip("scurt"));
  bool first = true;
  // Texts this long are compared without printing them.
  for (const auto& [stored, repeat] : {std::pair{decomposed, composed}, {composed, decomposed}}) {
    SCOPED_TRACE(stored.size());
    clock_.advance(1);
    const ClipItem longClip = textClip(stored);
    store().insertClip(longClip);

    int readsBefore = fs_.reads();
    const NewestDigest::Clips shown = store().loadNewestShown(2);
    EXPECT_EQ(fs_.reads() - readsBefore, 1) << "only the digest is read";
    ASSERT_EQ(shown.items.size(), 2u);
    // The second time round, the first long text is the older of the two.
    EXPECT_EQ(shown.cut, (std::vector<bool>{true, !first}));
    EXPECT_TRUE(shown.items[0].text == stored.substr(0, NewestDigest::keptTextBytes(stored)));
    EXPECT_LE(shown.items[0].text->size(), NewestDigest::kTextBytes);
    if (first) {
      EXPECT_EQ(shown.items[1].text, "scurt");
    }

    const auto digestFile = [&] {
      struct stat st {};
      return ::stat((container_ / "index.newest").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto digestBefore = digestFile();
    const std::vector<ClipItem> whole = store().loadNewestItems(2);
    // Read through for the text it cut, the digest is still current: not written again.
    EXPECT_EQ(digestFile(), digestBefore);
    EXPECT_NE(digestBefore, 0u);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_TRUE(whole[0].text == stored);
    EXPECT_TRUE(store().textOf(longClip.id) == stored);
    // The newest clip's whole text is its first record in the index, which the digest knows the
    // length of: read from there alone, by the repeat test and the lookup alike.
    ByteCounting counting(fs_);
    platform::Environment environment = this->environment();
    environment.fs = &counting;
    ClipboardStore counted(environment, kGroup);
    const std::vector<ClipItem> newest = counted.loadNewestItems(1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_TRUE(newest[0].text == stored);
    EXPECT_TRUE(counted.textOf(longClip.id) == stored);
    EXPECT_TRUE(counted.isDuplicateText(repeat));
    const std::size_t record = encodeClipItem(longClip)->size();
    EXPECT_EQ(counting.bytes, 3 * (record + 2)) << "the first record alone, three times";
    // A length the index does not bear out is no shortcut: the index is read through instead.
    const std::string digestBytes = *fs_.readFile(container_ / "index.newest");
    for (const int wrong : {-1, 1}) {
      std::string tampered = digestBytes;
      const std::string length = " " + std::to_string(record) + " ";
      const std::size_t at = tampered.find(length);
      ASSERT_NE(at, std::string::npos);
      tampered.replace(at, length.size(), " " + std::to_string(record + wrong) + " ");
      ASSERT_TRUE(platform::writeFile(fs_, container_ / "index.newest", tampered));
      counting.bytes = 0;
      EXPECT_TRUE(counted.loadNewestItems(1).at(0).text == stored) << wrong;
      EXPECT_GT(counting.bytes, record + 2) << wrong;
    }
    ASSERT_TRUE(platform::writeFile(fs_, container_ / "index.newest", digestBytes));

    EXPECT_TRUE(store().isDuplicateText(stored));
    EXPECT_TRUE(store().isDuplicateText(repeat));
    EXPECT_FALSE(store().isDuplicateText(stored.substr(0, stored.size() - 3)));
    // A short copy is told apart from the digest alone.
    readsBefore = fs_.reads();
    EXPECT_FALSE(store().isDuplicateText("s"));
    EXPECT_FALSE(store().isDuplicateText(std::string(NewestDigest::kTextBytes / 8 - 1, 's')));
    EXPECT_EQ(fs_.reads() - readsBefore, 2) << "only the digest is read";
    first = false;
  }
}

// The clip with an id, whole, whatever its kind: among the newest from the digest alone, further
// back from one pass over the index; none for an id the index lacks, and none at all once the index
// does not decode, wherever the damage lies.
TEST_F(ClipboardStoreTest, AClipIsFoundByItsIdAmongTheNewestOrDeepOrNotAtAll) {
  ClipItem deepPicture = textClip("");
  deepPicture.kind = ClipKind::image;
  deepPicture.text.reset();
  deepPicture.thumbnailFileName = "deep.jpg";
  store().insertClip(deepPicture);
  std::vector<ClipItem> clips;
  for (int i = 0; i < 70; ++i) {
    clock_.advance(1);
    clips.push_back(textClip("clip " + std::to_string(i)));
    store().insertClip(clips.back());
  }
  const std::vector<ClipItem> all = store().loadItems();
  ASSERT_EQ(all.size(), 71u);

  const int readsBefore = fs_.reads();
  EXPECT_EQ(store().findItem(all.front().id), all.front());
  // The 60th newest is the digest's last; the 61st is the first the index is read for.
  EXPECT_EQ(store().findItem(all[59].id), all[59]);
  EXPECT_EQ(fs_.reads() - readsBefore, 2) << "only the digest is read";
  for (const std::size_t at : {std::size_t{60}, std::size_t{69}, std::size_t{70}}) {
    EXPECT_EQ(store().findItem(all[at].id), all[at]) << at;
  }
  const auto deep = store().findItem(deepPicture.id);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->kind, ClipKind::image);
  EXPECT_EQ(deep->thumbnailFileName, "deep.jpg");
  EXPECT_EQ(store().findItem(uuids_.next()), std::nullopt);

  std::string bytes = indexBytes();
  bytes.replace(bytes.size() - 2, 1, "x");
  writeIndex(bytes);
  for (const std::size_t at : {std::size_t{0}, std::size_t{70}}) {
    EXPECT_EQ(store().findItem(all[at].id), std::nullopt) << at;
  }
}

// Whoever else replaces the index, the digest of the old one no longer answers: the new index is
// read, and a damaged one gives nothing.
TEST_F(ClipboardStoreTest, ADigestNoLongerAnswersOnceTheIndexIsReplaced) {
  store().insertClip(textClip("A"));
  clock_.advance(1);
  store().insertClip(textClip("B"));
  ASSERT_EQ(texts(store().loadNewestItems(3)), (std::vector<std::string>{"B", "A"}));
  const std::string written = indexBytes();

  writeIndex(written.substr(0, written.size() - 1));
  EXPECT_TRUE(store().loadNewestItems(3).empty());
  EXPECT_FALSE(store().newestItem());

  clock_.advance(1);
  writeIndex(*encodeClipItems(std::vector{textClip("from elsewhere")}));
  EXPECT_EQ(texts(store().loadNewestItems(3)), (std::vector<std::string>{"from elsewhere"}));
}

// A history left without a digest (by an older version, or a digest that could not be written)
// gets one from the first reader that reads it all, once it has settled.
TEST_F(ClipboardStoreTest, AReaderLeavesADigestOnlyForASettledIndex) {
  // Statuses taken as if the index had been written long ago.
  class Settled final : public platform::FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    std::optional<platform::FileStatus> status(const platform::Path& p) override {
      auto status = FileSystemWrapper::status(p);
      if (status) status->takenAt += platform::FileStatus::kSettledAfter;
      return status;
    }
  };
  writeIndex(*encodeClipItems(std::vector{textClip("older"), textClip("old")}));
  const platform::Path digest = container_ / "index.newest";

  EXPECT_EQ(texts(store().loadNewestItems(1)), (std::vector<std::string>{"older"}));
  EXPECT_FALSE(std::filesystem::exists(digest)) << "just written: it may still change unseen";

  Settled settled(fs_);
  platform::Environment environment = this->environment();
  environment.fs = &settled;
  ClipboardStore reader(environment, kGroup);
  EXPECT_EQ(texts(reader.loadNewestItems(1)), (std::vector<std::string>{"older"}));
  EXPECT_TRUE(std::filesystem::exists(digest));
  const int readsBefore = fs_.reads();
  EXPECT_EQ(texts(reader.loadNewestItems(2)), (std::vector<std::string>{"older", "old"}));
  EXPECT_EQ(fs_.reads() - readsBefore, 1) << "only the digest is read";
}

// The real file system, stamping the files written through it as a kernel with a coarse clock
// does: every write, predating and rename takes the start of the tick its manual clock is in (a
// predating sets the modification time exactly), and statuses are taken at that clock. Another
// program can be made to write the index at a chosen step of an insertion.
class CoarseStamps final : public platform::FileSystemWrapper {
 public:
  using Nanoseconds = std::chrono::nanoseconds;
  static constexpr std::chrono::milliseconds kTick{4};

  explicit CoarseStamps(platform::FileSystem& target) : FileSystemWrapper(target) {}

  void advance(Nanoseconds by) { now_ += by; }
  // Runs once, right after the next rename onto a file named `name` / the next directory sync.
  void afterRenameOnto(std::string name, std::function<void()> then) {
    renameTarget_ = std::move(name);
    afterRename_ = std::move(then);
  }
  void duringDirectorySync(std::function<void()> then) { duringSync_ = std::move(then); }
  // Writes `bytes` over the file in place, as another program would: the same file, stamped now.
  void overwrite(const platform::Path& p, const std::string& bytes) {
    ASSERT_TRUE(platform::writeFile(target(), p, bytes));
    stamps_[p] = {coarse(), coarse()};
  }

  std::unique_ptr<platform::WritableFile> newWritableFile(const platform::Path& p, unsigned mode,
                                                          bool exclusive,
                                                          platform::Symlinks symlinks) override {
    auto file = FileSystemWrapper::newWritableFile(p, mode, exclusive, symlinks);
    if (!file) return nullptr;
    stamps_[p] = {coarse(), coarse()};
    return std::make_unique<File>(std::move(file), *this, p);
  }
  bool rename(const platform::Path& from, const platform::Path& to) override {
    if (!FileSystemWrapper::rename(from, to)) return false;
    stamps_[to] = {stamps_[from].modified, coarse()};
    stamps_.erase(from);
    if (afterRename_ && to.filename() == renameTarget_) std::exchange(afterRename_, nullptr)();
    return true;
  }
  bool syncDirectory(const platform::Path& d) override {
    if (duringSync_) std::exchange(duringSync_, nullptr)();
    return FileSystemWrapper::syncDirectory(d);
  }
  std::optional<platform::FileStatus> status(const platform::Path& p) override {
    auto status = FileSystemWrapper::status(p);
    if (!status) return status;
    if (const auto found = stamps_.find(p); found != stamps_.end()) {
      status->modified = found->second.modified;
      status->changed = found->second.changed;
    }
    status->takenAt = now_;
    return status;
  }

 private:
  struct Stamps {
    Nanoseconds modified{0};
    Nanoseconds changed{0};
  };
  class File final : public platform::WritableFile {
   public:
    File(std::unique_ptr<platform::WritableFile> file, CoarseStamps& fs, platform::Path path)
        : file_(std::move(file)), fs_(fs), path_(std::move(path)) {}
    bool append(std::string_view data) override {
      fs_.stamps_[path_] = {fs_.coarse(), fs_.coarse()};
      return file_->append(data);
    }
    bool sync() override { return file_->sync(); }
    bool predate(Nanoseconds by) override {
      fs_.stamps_[path_] = {fs_.now_ - by, fs_.coarse()};
      return true;
    }
    bool close() override { return file_->close(); }

   private:
    std::unique_ptr<platform::WritableFile> file_;
    CoarseStamps& fs_;
    platform::Path path_;
  };

  Nanoseconds coarse() const { return now_ - now_ % kTick; }

  // A millisecond into a tick, so that the steps below stay inside it.
  Nanoseconds now_ = std::chrono::seconds(1'800'000'000) + std::chrono::milliseconds(1);
  std::map<platform::Path, Stamps> stamps_;
  std::string renameTarget_;
  std::function<void()> afterRename_;
  std::function<void()> duringSync_;
};

// Another program rewriting the index in place, keeping its size, is never hidden by the digest,
// however close to an insertion it lands: its write either made the status the insertion took,
// which then does not vouch for the bytes (no digest), or came later and was stamped later. The
// reader then answers from the index, and makes the digest again once the index has settled.
TEST_F(ClipboardStoreTest, AWriteOfTheSameSizeByAnotherHandIsNeverHiddenByTheDigest) {
  const platform::Path index = container_ / "index.json";
  struct Case {
    const char* name;
    // Sets up, or makes, the other program's write around the insertion of "fresh".
    std::function<void(CoarseStamps&, const std::function<void()>& write)> before, after;
  };
  const auto none = [](CoarseStamps&, const std::function<void()>&) {};
  const std::vector<Case> cases = {
      {"as the rename lands, before its status is taken",
       [](CoarseStamps& fs, const auto& write) { fs.afterRenameOnto("index.json", write); }, none},
      {"while the directory is synced",
       [](CoarseStamps& fs, const auto& write) { fs.duringDirectorySync(write); }, none},
      {"right after the insertion, in the same tick", none,
       [](CoarseStamps& fs, const auto& write) {
         fs.advance(std::chrono::milliseconds(2));
         write();
       }},
      {"a tick after the insertion", none,
       [](CoarseStamps& fs, const auto& write) {
         fs.advance(CoarseStamps::kTick);
         write();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(container_);
    std::filesystem::create_directories(container_);
    CoarseStamps coarse(fs_);
    platform::Environment environment = this->environment();
    environment.fs = &coarse;
    ClipboardStore clips(environment, kGroup);
    clips.insertClip(textClip("older"));
    clock_.advance(1);
    coarse.advance(std::chrono::seconds(10));

    const auto write = [&] {
      std::string bytes = indexBytes();
      const std::size_t at = bytes.find("\"fresh\"");
      ASSERT_NE(at, std::string::npos);
      bytes.replace(at, 7, "\"FRESH\"");
      coarse.overwrite(index, bytes);
    };
    c.before(coarse, write);
    clips.insertClip(textClip("fresh"));
    c.after(coarse, write);
    ASSERT_NE(indexBytes().find("FRESH"), std::string::npos) << "the other write happened";

    EXPECT_EQ(texts(clips.loadNewestItems(2)), (std::vector<std::string>{"FRESH", "older"}));
    // Once settled, the reader that reads it all leaves a digest of what the index now holds.
    coarse.advance(platform::FileStatus::kSettledAfter);
    EXPECT_EQ(texts(clips.loadNewestItems(2)), (std::vector<std::string>{"FRESH", "older"}));
    const int readsBefore = fs_.reads();
    EXPECT_EQ(texts(clips.loadNewestItems(2)), (std::vector<std::string>{"FRESH", "older"}));
    EXPECT_EQ(fs_.reads() - readsBefore, 1) << "only the digest is read";
  }
}

// With no one else writing, the digest an insertion leaves answers at once and then on, on a
// coarse clock as on the real one: only the digest is read.
TEST_F(ClipboardStoreTest, TheDigestOfAnInsertionAnswersAtOnceWhenNoOneElseWrites) {
  CoarseStamps coarse(fs_);
  platform::Environment environment = this->environment();
  environment.fs = &coarse;
  ClipboardStore onCoarseClock(environment, kGroup);
  for (ClipboardStore* clips : {&onCoarseClock, &store()}) {
    std::filesystem::remove(container_ / "index.json");
    clips->insertClip(textClip("older"));
    clock_.advance(1);
    clips->insertClip(textClip("fresh"));
    for (const auto wait : {std::chrono::milliseconds(0), std::chrono::milliseconds(3),
                            CoarseStamps::kTick, std::chrono::milliseconds(5000)}) {
      coarse.advance(wait);
      const int readsBefore = fs_.reads();
      EXPECT_EQ(texts(clips->loadNewestItems(2)), (std::vector<std::string>{"fresh", "older"}));
      EXPECT_EQ(fs_.reads() - readsBefore, 1) << "only the digest is read, " << wait.count();
    }
  }
}

// An index this store wrote whole, unchanged since, is copied behind the new record as it lies,
// not parsed: asked of the kernel, and copied through a buffer where it refuses (as it does on
// file systems that do not copy ranges themselves), on a coarse clock as on the real one. The
// bytes are the same either way.
TEST_F(ClipboardStoreTest, AnInsertionCopiesAnIndexItWroteWholeWithoutReadingItsRecords) {
  CoarseStamps coarse(fs_);
  platform::Environment environment = this->environment();
  environment.fs = &coarse;
  ClipboardStore onCoarseClock(environment, kGroup);
  for (const Fault fault : {Fault::none, Fault::copyRefused}) {
    for (ClipboardStore* clips : {&onCoarseClock, &store()}) {
      SCOPED_TRACE(static_cast<int>(fault));
      std::filesystem::remove(container_ / "index.json");
      clips->insertClip(textClip("first"));
      for (const char* text : {"second", "third"}) {
        clock_.advance(1);
        coarse.advance(std::chrono::milliseconds(1));
        const std::string before = indexBytes();
        const std::uint64_t readBefore = fs_.bytesRead();
        const std::uint64_t copiedBefore = fs_.bytesCopied();
        const std::uint64_t askedBefore = fs_.bytesAskedToCopy();
        fs_.fail(fault);
        const ClipItem clip = textClip(text);
        EXPECT_EQ(clips->tryInsertClip(clip), StoreOutcome::stored);
        fs_.fail(Fault::none);
        EXPECT_EQ(indexBytes(), "[" + *encodeClipItem(clip) + "," + before.substr(1));
        const std::uint64_t copied = fs_.bytesCopied() - copiedBefore;
        const std::uint64_t read = fs_.bytesRead() - readBefore;
        EXPECT_EQ(fs_.bytesAskedToCopy() - askedBefore, before.size() - 1) << "all past the '['";
        // What the kernel did not copy went through the buffer once, and nothing else was read.
        EXPECT_EQ(copied + read, before.size());
        if (fault == Fault::copyRefused) {
          EXPECT_EQ(copied, 0u);
        }
      }
      EXPECT_EQ(texts(clips->loadItems()), (std::vector<std::string>{"third", "second", "first"}));
      const int readsBefore = fs_.reads();
      EXPECT_EQ(texts(clips->loadNewestItems(3)),
                (std::vector<std::string>{"third", "second", "first"}));
      EXPECT_EQ(fs_.reads() - readsBefore, 1) << "the digest is current";
    }
  }
}

// A kernel copy failing halfway leaves the old index exactly, and no temporary beside it.
TEST_F(ClipboardStoreTest, ACopyFailingHalfwayLeavesTheOldIndexExactly) {
  store().insertClip(textClip("kept"));
  clock_.advance(1);
  store().insertClip(textClip("also kept"));
  const std::string before = indexBytes();
  fs_.fail(Fault::copy);
  clock_.advance(1);
  EXPECT_EQ(store().tryInsertClip(textClip("lost")), StoreOutcome::indexNotWritten);
  fs_.fail(Fault::none);
  EXPECT_GT(fs_.bytesAskedToCopy(), 0u) << "the copy did start";
  EXPECT_EQ(indexBytes(), before);
  auto entries = containerEntries();
  std::erase(entries, "index.newest");
  EXPECT_EQ(entries, (std::vector<std::string>{"Payloads", "Thumbnails", "index.json"}));
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"also kept", "kept"}));
  EXPECT_EQ(store().tryInsertClip(textClip("next")), StoreOutcome::stored);
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"next", "also kept", "kept"}));
}

// Another hand's write to an index this store wrote, of the same size or not, within the stamping
// tick of the insertion or after it, takes away the digest's word for its records: the next
// insertion reads and checks them all, a sound edit is kept and a damaged record sets the whole
// index aside, as for any index.
TEST_F(ClipboardStoreTest, AnIndexWrittenByAnotherHandIsCheckedWholeByTheNextInsertion) {
  const platform::Path index = container_ / "index.json";
  struct Edit {
    const char* name;
    const char* replacement;  // for "fresh" with its quotes
    bool damaged;
  };
  const std::vector<Edit> edits = {
      {"the same size", "\"FRESH\"", false},
      {"the same size, damaged", "\"fr\x01sh\"", true},
      {"longer", "\"FRESHER\"", false},
      {"shorter, damaged", "\"fr", true},
  };
  const std::vector<std::pair<const char*, std::chrono::milliseconds>> moments = {
      {"within the insertion's tick", std::chrono::milliseconds(2)},
      {"a tick after it", CoarseStamps::kTick},
      {"long after it", std::chrono::milliseconds(5000)},
  };
  for (const auto& [when, wait] : moments) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(when) + ", " + edit.name);
      std::filesystem::remove_all(container_);
      std::filesystem::create_directories(container_);
      CoarseStamps coarse(fs_);
      platform::Environment environment = this->environment();
      environment.fs = &coarse;
      ClipboardStore clips(environment, kGroup);
      clips.insertClip(textClip("older"));
      clock_.advance(1);
      clips.insertClip(textClip("fresh"));
      coarse.advance(wait);
      std::string bytes = indexBytes();
      const std::size_t at = bytes.find("\"fresh\"");
      ASSERT_NE(at, std::string::npos);
      bytes.replace(at, 7, edit.replacement);
      coarse.overwrite(index, bytes);

      clock_.advance(1);
      const std::uint64_t readBefore = fs_.bytesRead();
      const std::uint64_t askedBefore = fs_.bytesAskedToCopy();
      EXPECT_EQ(clips.tryInsertClip(textClip("newest")), StoreOutcome::stored);
      EXPECT_GE(fs_.bytesRead() - readBefore, bytes.size()) << "every record is read";
      EXPECT_EQ(fs_.bytesAskedToCopy(), askedBefore) << "nothing is copied unread";
      const std::vector<std::string> expected =
          edit.damaged ? std::vector<std::string>{"newest"}
                       : std::vector<std::string>{"newest", std::string(edit.replacement)
                                                                .substr(1, std::strlen(
                                                                               edit.replacement) -
                                                                               2),
                                                  "older"};
      EXPECT_EQ(texts(clips.loadItems()), expected);
      const auto entries = containerEntries();
      EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                              [](const std::string& name) {
                                return name.starts_with("index.json.unreadable-");
                              }),
                edit.damaged ? 1 : 0);
    }
  }
}

TEST_F(ClipboardStoreTest, DuplicateTestLooksAtTheNewestClipOnly) {
  EXPECT_FALSE(store().isDuplicateText("A"));
  store().insertClip(textClip("A"));
  clock_.advance(1);
  store().insertClip(textClip("B"));
  EXPECT_FALSE(store().isDuplicateText("A"));
  EXPECT_TRUE(store().isDuplicateText("B"));
  EXPECT_FALSE(store().isDuplicateText("b"));
  EXPECT_FALSE(store().isDuplicateText("B "));

  clock_.advance(1);
  store().insertClip(textClip("s\u0326"));
  EXPECT_TRUE(store().isDuplicateText("\u0219"));  // canonically equivalent

  clock_.advance(1);
  ClipItem image = textClip("");
  image.kind = ClipKind::image;
  image.text.reset();
  store().insertClip(image);
  EXPECT_FALSE(store().isDuplicateText(""));
  EXPECT_FALSE(store().isDuplicateText("\u0219"));
}

// Adding text reads the index once, inside its exclusive access, and judges a repeat on what that
// read found: from a fresh store, and from what a store learnt by its own earlier writes.
TEST_F(ClipboardStoreTest, AddingTextReadsTheIndexOnceAndJudgesRepeatsOnThatRead) {
  struct Step {
    const char* text;
    StoreOutcome outcome;
    std::vector<std::string> newestFirst;
    // A repeat of what this store wrote last is told from its digest, the index unread.
    int indexReads = 1;
  };
  struct Case {
    const char* name;
    std::optional<std::string> index;  // none: no index yet
    std::vector<Step> steps;
  };
  // Not in written form (spacing, a lower-case id, an unknown key), and its newest clip, dated
  // after the store's clock, neither first nor last in the file.
  const std::string foreign =
      R"([ {"id":"00000000-0000-0000-0000-0000000000a1","kind":"text","createdAt":10,)"
      R"("text":"old","byteCount":3},)"
      R"( {"id":"00000000-0000-0000-0000-0000000000A2","kind":"text","createdAt":900000000,)"
      R"("text":"future","byteCount":6,"extra":1},)"
      R"( {"id":"00000000-0000-0000-0000-0000000000A3","kind":"text","createdAt":20,)"
      R"("text":"mid","byteCount":3} ])";
  const std::vector<Case> cases = {
      {"no index yet",
       std::nullopt,
       {{"A", StoreOutcome::stored, {"A"}},
        {"A", StoreOutcome::duplicate, {"A"}, 0},
        {"B", StoreOutcome::stored, {"B", "A"}},
        {"B", StoreOutcome::duplicate, {"B", "A"}, 0}}},
      {"another writer's index",
       foreign,
       {{"future", StoreOutcome::duplicate, {"future", "mid", "old"}},
        {"mid", StoreOutcome::stored, {"future", "mid", "mid", "old"}},
        // Stored before a clip dated later: that one is still the newest.
        {"future", StoreOutcome::duplicate, {"future", "mid", "mid", "old"}},
        {"mid", StoreOutcome::stored, {"future", "mid", "mid", "mid", "old"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(container_ / "index.json");
    if (c.index) writeIndex(*c.index);
    ClipboardStore fresh(environment(), kGroup);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.text);
      const int readsBefore = fs_.readsOf("index.json");
      EXPECT_EQ(fresh.tryAddTextClip(step.text, ClipKind::text), step.outcome);
      EXPECT_EQ(fs_.readsOf("index.json") - readsBefore, step.indexReads);
      EXPECT_EQ(texts(fresh.loadItems()), step.newestFirst);
      clock_.advance(1);
    }
  }
  // A repeat refused leaves another writer's bytes exactly as they were.
  writeIndex(foreign);
  EXPECT_EQ(ClipboardStore(environment(), kGroup).tryAddTextClip("future", ClipKind::text),
            StoreOutcome::duplicate);
  EXPECT_EQ(indexBytes(), foreign);
}

TEST_F(ClipboardStoreTest, AddTextClipSkipsARepeatOfTheNewest) {
  store().addTextClip("ș", ClipKind::text);
  clock_.advance(0.25);
  store().addTextClip("ș", ClipKind::text);
  store().addTextClip("https://exemplu.ro", ClipKind::link);
  const auto items = store().loadItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, ClipKind::link);
  EXPECT_EQ(items[1].text, "ș");
  EXPECT_EQ(items[1].byteCount, 2);
  EXPECT_EQ(items[1].createdAt, platform::Date{800000000.0});
  EXPECT_FALSE(items[1].payloadFileName || items[1].sourceApp || items[1].typeIdentifier);
}

TEST_F(ClipboardStoreTest, UnknownKeysAndLowerCaseIdsAreNormalisedByTheNextWrite) {
  writeIndex(R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"video","createdAt":5,)"
             R"("byteCount":9,"future":{"x":[1,2]}}])");
  ASSERT_EQ(store().loadItems().size(), 1u);
  store().insertClip(textClip("new"));
  const std::string bytes = indexBytes();
  EXPECT_EQ(bytes.find("future"), std::string::npos);
  EXPECT_NE(bytes.find(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"video","createdAt":5,"byteCount":9})"),
            std::string::npos);
}

TEST_F(ClipboardStoreTest, AnUnreadableIndexReadsEmptyAndIsSetAsideNotWiped) {
  const std::string hostile[] = {
      "not json",
      R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"audio","createdAt":1,"byteCount":1}])",
      "{\"a\":1}",
      std::string(200000, '['),
      "[\xFF\xFE]",
  };
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    writeIndex(hostile[i]);
    EXPECT_TRUE(store().loadItems().empty()) << i;
    EXPECT_FALSE(store().isDuplicateText("anything"));
    store().insertClip(textClip("after " + std::to_string(i)));
    EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"after " + std::to_string(i)}));
  }
  // Every unreadable version is kept, none overwritten, all at the same clock moment.
  const std::string stamp = "index.json.unreadable-20260509T061320Z";
  EXPECT_EQ(containerEntries(),
            (std::vector<std::string>{"Payloads", "Thumbnails", "index.json", stamp,
                                      stamp + "-2", stamp + "-3", stamp + "-4", stamp + "-5",
                                      "index.newest"}));
  EXPECT_EQ(*platform::FileSystem::real().readFile(container_ / (stamp + "-2")), hostile[1]);
}

TEST_F(ClipboardStoreTest, FailedWritesLeaveTheOldIndexExactly) {
  store().insertClip(textClip("kept"));
  const std::string before = indexBytes();
  for (const Fault fault : {Fault::open, Fault::append, Fault::sync, Fault::close, Fault::rename,
                            Fault::lock}) {
    fs_.fail(fault);
    store().insertClip(textClip("lost"));
    fs_.fail(Fault::none);
    EXPECT_EQ(indexBytes(), before) << static_cast<int>(fault);
    // No temporary file is left behind either. The digest may be gone, as a failed insertion may
    // have discarded it; what it would answer stays true.
    auto entries = containerEntries();
    std::erase(entries, "index.newest");
    EXPECT_EQ(entries, (std::vector<std::string>{"Payloads", "Thumbnails", "index.json"}));
    EXPECT_EQ(texts(store().loadNewestItems(2)), (std::vector<std::string>{"kept"}));
  }
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"kept"}));
}

TEST_F(ClipboardStoreTest, AClipThatCannotBeWrittenIsDroppedAndTheIndexKept) {
  store().insertClip(textClip("kept"));
  const std::string before = indexBytes();
  ClipItem notANumber = textClip("nan");
  notANumber.createdAt = platform::Date{std::nan("")};
  ClipItem badText = textClip("x");
  badText.text = std::string("\xC3\x28", 2);
  store().insertClip(notANumber);
  store().insertClip(badText);
  EXPECT_EQ(indexBytes(), before);
  EXPECT_EQ(containerEntries(),
            (std::vector<std::string>{"Payloads", "Thumbnails", "index.json", "index.newest"}));
}

TEST_F(ClipboardStoreTest, TwoStoresOnOneContainerSeeEachOthersWrites) {
  // Each process keeps the last index bytes it saw; a write by the other must never be missed.
  ClipboardStore other(environment(), kGroup);
  store().addTextClip("A", ClipKind::text);
  clock_.advance(1);
  other.addTextClip("B", ClipKind::text);
  EXPECT_TRUE(store().isDuplicateText("B"));
  EXPECT_FALSE(store().isDuplicateText("A"));
  clock_.advance(1);
  store().addTextClip("C", ClipKind::text);
  EXPECT_TRUE(other.isDuplicateText("C"));
  clock_.advance(1);
  other.addTextClip("D", ClipKind::text);
  store().addTextClip("E", ClipKind::text);
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"E", "D", "C", "B", "A"}));
  // A file replaced behind both stores' backs, older clip first, is read afresh.
  ClipItem old = textClip("old");
  old.createdAt = platform::Date{1};
  ClipItem recent = textClip("recent");
  writeIndex(*encodeClipItems(std::vector{old, recent}));
  EXPECT_TRUE(store().isDuplicateText("recent"));
  store().addTextClip("F", ClipKind::text);
  EXPECT_EQ(texts(other.loadItems()), (std::vector<std::string>{"F", "recent", "old"}));
}

TEST_F(ClipboardStoreTest, AFailedCoordinationOrReadLeavesNothingChanged) {
  store().insertClip(textClip("kept"));
  fs_.fail(Fault::lock);
  EXPECT_TRUE(store().loadItems().empty());
  fs_.fail(Fault::none);
  // A read error on an index that exists: it is set aside, not overwritten.
  fs_.fail(Fault::read);
  store().insertClip(textClip("second"));
  fs_.fail(Fault::none);
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"second"}));
  EXPECT_EQ(containerEntries().size(), 4u);
}

TEST_F(ClipboardStoreTest, WhenSettingAsideFailsNothingIsWritten) {
  writeIndex("garbage");
  fs_.fail(Fault::rename);
  store().insertClip(textClip("new"));
  fs_.fail(Fault::none);
  EXPECT_EQ(indexBytes(), "garbage");
}

// What the store panel did before it read a page at a time: every clip loaded, then the matching
// ones counted and the page cut from them. A page must be exactly this, for any index.
ClipboardStore::ItemPage pageOfEverything(ClipboardStore& store, std::size_t offset,
                                          std::size_t limit,
                                          const ClipboardStore::ItemFilter& matches) {
  ClipboardStore::ItemPage page;
  std::vector<ClipItem> all = store.loadItems();
  page.total = all.size();
  for (ClipItem& item : all) {
    if (matches && !matches(item)) continue;
    if (page.matching >= offset && page.items.size() < limit) page.items.push_back(item);
    ++page.matching;
  }
  return page;
}

std::vector<ClipItem> everyItem(ClipboardStore& store, bool* read = nullptr) {
  std::vector<ClipItem> items;
  const bool visited = store.forEachItem([&](const ClipItem& item) {
    items.push_back(item);
    return true;
  });
  if (read) *read = visited;
  return items;
}

// A page is the slice of loadItems's list it names, whatever the history: in time order or not,
// filtered or not, at either end of the list and past it.
TEST_F(ClipboardStoreTest, APageIsTheSliceOfTheWholeListAtAnyOffset) {
  constexpr std::size_t kPage = 4;
  const ClipboardStore::ItemFilter everyThird = [](const ClipItem& item) {
    return item.text && std::stoi(item.text->substr(5)) % 3 == 0;
  };
  struct History {
    const char* name;
    std::size_t clips;
    bool inOrder;
  };
  const History histories[] = {
      {"empty", 0, true},
      {"one", 1, true},
      {"a page exactly", kPage, true},
      {"one more than a page", kPage + 1, true},
      {"several pages", 3 * kPage + 2, true},
      {"one, out of order", 1, false},
      {"a page, out of order", kPage, false},
      {"one more, out of order", kPage + 1, false},
      {"several pages, out of order", 3 * kPage + 2, false},
  };
  std::mt19937 random(7);
  for (const History& history : histories) {
    std::vector<ClipItem> clips;
    for (std::size_t i = 0; i < history.clips; ++i) {
      clips.push_back(textClip("clip " + std::to_string(i)));
      // Newest first as the store writes it; out of order, a few moments shared in any order.
      clips.back().createdAt = platform::Date{
          history.inOrder ? 1000.0 - static_cast<double>(i)
                          : static_cast<double>(std::uniform_int_distribution<int>(0, 3)(random))};
    }
    writeIndex(*encodeClipItems(clips));
    for (const auto& filter : {ClipboardStore::ItemFilter{}, everyThird}) {
      const std::size_t matching = pageOfEverything(store(), 0, 1000, filter).matching;
      for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, matching / 2,
                                       matching > 0 ? matching - 1 : 0, matching, matching + 1}) {
        SCOPED_TRACE(std::string(history.name) + (filter ? ", every third" : "") + ", offset " +
                     std::to_string(offset));
        const auto expected = pageOfEverything(store(), offset, kPage, filter);
        const auto page = store().loadPage(offset, kPage, filter);
        EXPECT_EQ(page.total, history.clips);
        EXPECT_EQ(page.matching, expected.matching);
        EXPECT_EQ(page.items, expected.items);
      }
    }
    EXPECT_EQ(everyItem(store()), store().loadItems()) << history.name;
  }
}

// All or nothing, as loading everything is: one record that does not decode, however far from
// the page, and no page, no count, no clip listed.
TEST_F(ClipboardStoreTest, ADamagedRecordFarFromThePageFailsTheWholeList) {
  std::vector<ClipItem> clips;
  for (int i = 0; i < 3000; ++i) {
    clips.push_back(textClip("clip " + std::to_string(i)));
    clips.back().createdAt = platform::Date{10000.0 - i};
  }
  const std::string index = *encodeClipItems(clips);
  // The 2990th record's kind is one no reader knows.
  const std::string id = clips[2990].id.uuidString();
  const std::size_t at = index.find(id);
  ASSERT_NE(at, std::string::npos);
  std::string damaged = index;
  damaged.replace(damaged.find("\"text\"", at), 6, "\"word\"");
  for (const std::string& bytes : {damaged, index.substr(0, index.size() - 1)}) {
    writeIndex(bytes);
    ASSERT_TRUE(store().loadItems().empty());
    const auto page = store().loadPage(0, 20, nullptr);
    EXPECT_TRUE(page.items.empty());
    EXPECT_EQ(page.total, 0u);
    EXPECT_EQ(page.matching, 0u);
    bool read = true;
    EXPECT_TRUE(everyItem(store(), &read).empty());
    EXPECT_FALSE(read);
  }
  // The same index undamaged lists whole.
  writeIndex(index);
  EXPECT_EQ(store().loadPage(2980, 20, nullptr).items,
            std::vector<ClipItem>(clips.begin() + 2980, clips.end()));
  EXPECT_EQ(everyItem(store()).size(), 3000u);
  // No index, or one that cannot be read, is an empty history.
  fs_.fail(Fault::read);
  EXPECT_EQ(store().loadPage(0, 20, nullptr).total, 0u);
  EXPECT_TRUE(everyItem(store()).empty());
  fs_.fail(Fault::none);
}

// A visitor that stops is stopped: the rest of the history is not visited.
TEST_F(ClipboardStoreTest, VisitingEveryClipStopsWhenTheVisitorSaysSo) {
  for (const char* text : {"A", "B", "C"}) {
    store().insertClip(textClip(text));
    clock_.advance(1);
  }
  std::vector<std::string> seen;
  EXPECT_FALSE(store().forEachItem([&](const ClipItem& item) {
    seen.push_back(*item.text);
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"C", "B"}));
}

TEST(ClipboardStoreDeathTest, AMissingContainerStopsTheProcessNamingTheGroup) {
  testing_support::TempDir dir;
  testing_support::FaultyFileSystem fs;
  platform::ManualClock clock;
  SequentialUUIDs uuids;
  platform::Environment env{&fs, &clock, &uuids, nullptr, nullptr, dir.path()};
  EXPECT_DEATH(ClipboardStore(env, "group.missing"),
               "^Fatal error: App Group container not found for id 'group.missing' — check the "
               "app's App Groups entitlement on-device\\.\n");
}

// What a reader of a history of `clips` must answer, worked out from the whole list: pages at
// both ends and in the middle, filtered and not, each clip by its id and one not held, every clip.
struct Answers {
  std::vector<ClipboardStore::ItemPage> pages;
  std::vector<std::optional<ClipItem>> found;
  std::vector<ClipItem> every;
  friend bool operator==(const Answers& a, const Answers& b) {
    const auto samePage = [](const ClipboardStore::ItemPage& x, const ClipboardStore::ItemPage& y) {
      return x.items == y.items && x.total == y.total && x.matching == y.matching;
    };
    return std::equal(a.pages.begin(), a.pages.end(), b.pages.begin(), b.pages.end(), samePage) &&
           a.found == b.found && a.every == b.every;
  }
  // What differs, for a failure's message.
  friend void PrintTo(const Answers& answers, std::ostream* out) {
    for (const auto& page : answers.pages) {
      *out << "[" << page.total << "/" << page.matching << ":";
      for (const ClipItem& item : page.items) *out << " " << item.text.value_or("-").substr(0, 12);
      *out << "] ";
    }
    *out << answers.found.size() << " ids, " << std::count(answers.found.begin(),
                                                           answers.found.end(), std::nullopt)
         << " not found; " << answers.every.size() << " in all";
  }
};

// Texts ending in an even digit, and a sieve that sends through the records whose text (just
// before the byte count, in the writer's form) may end in one.
const ClipboardStore::ItemFilter kEven = [](const ClipItem& item) {
  return item.text && !item.text->empty() && (item.text->back() - '0') % 2 == 0;
};
const ClipboardStore::RecordSieve kHoldsADigitZeroToEight = [](std::string_view record, bool,
                                                              bool) {
  for (const char digit : std::string_view("02468")) {
    if (record.find(std::string(1, digit) + R"(","byteCount")") != std::string_view::npos) {
      return ClipboardStore::Sifted::maybe;
    }
  }
  return ClipboardStore::Sifted::no;
};

// Texts that hold `run` (upper-case ASCII) in either case, with the sieve a search gives such a
// filter: a plain record without the run in its bytes is surely not taken, so the store may pass
// it over unsifted.
struct RunFilter {
  std::string run;
  ClipboardStore::ItemFilter matches;
  ClipboardStore::RecordSieve sieve;
};
RunFilter holdingRun(const std::string& run) {
  const auto upper = [](std::string_view text) {
    std::string upperCased(text);
    for (char& c : upperCased) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upperCased;
  };
  return {run,
          [=](const ClipItem& item) {
            return item.text && upper(*item.text).find(run) != std::string::npos;
          },
          [=](std::string_view record, bool, bool plain) {
            return !plain || upper(record).find(run) != std::string::npos
                       ? ClipboardStore::Sifted::maybe
                       : ClipboardStore::Sifted::no;
          }};
}

Answers answersOf(ClipboardStore& clips, const std::vector<platform::UUID>& ids, bool whole) {
  Answers answers;
  const std::size_t total = clips.loadItems().size();
  // Runs in the newest record and the oldest, one the kind of every record holds but no text,
  // and one inside an escape ("tab\there" holds "THERE" only as its bytes).
  const RunFilter runs[] = {holdingRun("CLIP 13"), holdingRun("CLIP 0"), holdingRun("TEXT"),
                            holdingRun("THERE"), holdingRun("E 6")};
  for (const std::size_t offset :
       {std::size_t{0}, std::size_t{1}, std::size_t{5}, total > 3 ? total - 3 : 0, total}) {
    for (const bool filtered : {false, true}) {
      answers.pages.push_back(whole ? pageOfEverything(clips, offset, 3, filtered ? kEven : nullptr)
                                    : clips.loadPage(offset, 3, filtered ? kEven : nullptr,
                                                     filtered ? kHoldsADigitZeroToEight : nullptr));
    }
    for (const RunFilter& run : runs) {
      answers.pages.push_back(whole ? pageOfEverything(clips, offset, 3, run.matches)
                                    : clips.loadPage(offset, 3, run.matches, run.sieve, run.run));
    }
  }
  for (const platform::UUID& id : ids) {
    if (whole) {
      std::optional<ClipItem> held;
      for (const ClipItem& item : clips.loadItems()) {
        if (item.id == id) held = item;
      }
      answers.found.push_back(held);
    } else {
      answers.found.push_back(clips.findItem(id));
    }
  }
  answers.every = whole ? clips.loadItems() : everyItem(clips);
  return answers;
}

// The places beside the index (where each record lies) are written by the first reader's checked
// pass once the index has settled, then follow every insertion without another pass, and answer
// exactly as the whole list does: a page reads only its own records, a search only those its
// sieve lets through, a clip by its id only its record.
TEST_F(ClipboardStoreTest, ThePlacesFollowEachInsertionAndAnswerAsTheWholeListDoes) {
  CoarseStamps coarse(fs_);
  platform::Environment environment = this->environment();
  environment.fs = &coarse;
  ClipboardStore clips(environment, kGroup);
  const platform::Path index = container_ / "index.json";
  const IndexPlaces places(fs_, container_ / "index.places");
  const auto placesCurrent = [&]() -> std::optional<IndexPlaces::Summary> {
    const auto status = coarse.status(index);
    const auto reader = status ? places.open(*status) : nullptr;
    if (!reader) return std::nullopt;
    return reader->summary();
  };
  std::vector<platform::UUID> ids = {uuids_.next()};  // one never held
  const auto add = [&](const std::string& text) {
    clock_.advance(1);
    coarse.advance(std::chrono::milliseconds(1));
    const ClipItem clip = textClip(text);
    ids.push_back(clip.id);
    ASSERT_EQ(clips.tryInsertClip(clip), StoreOutcome::stored);
  };
  for (int i = 0; i < 7; ++i) add("clip " + std::to_string(i));
  EXPECT_FALSE(placesCurrent()) << "no reader has read it through yet";
  // Read through before it settled: still none, since a change within the tick could be unseen.
  EXPECT_EQ(answersOf(clips, ids, false), answersOf(clips, ids, true));
  EXPECT_FALSE(placesCurrent());
  coarse.advance(platform::FileStatus::kSettledAfter);
  EXPECT_EQ(clips.loadPage(0, 3, nullptr).total, 7u);
  ASSERT_TRUE(placesCurrent());
  EXPECT_EQ(placesCurrent()->count, 7u);
  EXPECT_TRUE(placesCurrent()->writtenForm) << "every record is the writer's";

  // A text longer than a reader's buffer, escapes (one a \u), a character that upper-cases into
  // ASCII.
  add(std::string(std::size_t{3} << 19, 'x') + " 4");
  add("tab\there 6");
  add("Straße 8");
  add("bell\a 0");
  // A long text written into the index from pieces, a piece at a time, one of its characters that
  // upper-cases into ASCII cut across two pieces.
  const std::string streamed =
      std::string(4095, 'y') + "ß" + std::string(std::size_t{1} << 17, 'y') + " piece 2";
  clock_.advance(1);
  coarse.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(clips.tryAddTextPieces(
                [&streamed]() -> platform::UnicodeText::Pieces {
                  return [&streamed, at = std::size_t{0}]() mutable
                         -> std::optional<std::string_view> {
                    const std::string_view piece = std::string_view(streamed).substr(at, 4096);
                    at += piece.size();
                    return piece;
                  };
                },
                ClipKind::text),
            StoreOutcome::stored);
  ids.push_back(clips.loadItems().front().id);
  for (int i = 10; i < 14; ++i) add("clip " + std::to_string(i));
  const auto summary = placesCurrent();
  ASSERT_TRUE(summary) << "followed by every insertion";
  EXPECT_EQ(summary->count, 16u);
  EXPECT_TRUE(summary->inOrder);
  {
    // Marked for a sieve: the records with a \u escape or a character upper-cased into ASCII.
    const auto reader = places.open(*coarse.status(index));
    ASSERT_TRUE(reader);
    std::vector<std::string> marked;
    while (const auto entry = reader->next()) {
      if (entry->plain) continue;
      for (const ClipItem& item : clips.loadItems()) {
        if (item.id.bytes() == entry->id) marked.push_back(*item.text);
      }
    }
    EXPECT_EQ(marked, (std::vector<std::string>{streamed, "bell\a 0", "Straße 8"}));
  }
  EXPECT_EQ(answersOf(clips, ids, false), answersOf(clips, ids, true));

  // The places are what answered: a record damaged where no status can see it (written past the
  // file system's stamps) fails the checked pass, but not a page or a search that passes it over.
  const std::string bytes = indexBytes();
  std::string unseen = bytes;
  const std::size_t at = unseen.find("\"kind\":\"text\"", unseen.find(ids[2].uuidString()));
  ASSERT_NE(at, std::string::npos);
  unseen.replace(at, 13, "\"kind\":\"word\"");
  ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), index, unseen));
  EXPECT_TRUE(clips.loadItems().empty());
  const auto firstPage = clips.loadPage(0, 2, nullptr);
  EXPECT_EQ(texts(firstPage.items), (std::vector<std::string>{"clip 13", "clip 12"}));
  EXPECT_EQ(firstPage.total, 16u);
  EXPECT_EQ(clips.loadPage(0, 20, kEven, kHoldsADigitZeroToEight).matching, 11u)
      << "clip 1 is passed over unread";
  const RunFilter newest = holdingRun("CLIP 13");
  EXPECT_EQ(clips.loadPage(0, 20, newest.matches, newest.sieve, newest.run).matching, 1u)
      << "clip 1 is passed over by the scan";
  ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), index, bytes));

  // A clip given an older time puts the index out of order: the places say so, and the pages are
  // worked out by the checked passes.
  const ClipItem old = [&] {
    ClipItem clip = textClip("late 2");
    clip.createdAt = platform::Date{1.0};
    return clip;
  }();
  ids.push_back(old.id);
  coarse.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(clips.tryInsertClip(old), StoreOutcome::stored);
  ASSERT_TRUE(placesCurrent());
  EXPECT_FALSE(placesCurrent()->inOrder);
  EXPECT_EQ(answersOf(clips, ids, false), answersOf(clips, ids, true));

  // A repeat refused leaves the index and so its places as they were.
  const auto before = placesCurrent();
  coarse.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(clips.tryAddTextClip("clip 13", ClipKind::text), StoreOutcome::duplicate);
  ASSERT_TRUE(placesCurrent());
  EXPECT_EQ(placesCurrent()->count, before->count);

  // Made again by a reader's pass over the same history (its long record read in many runs, its
  // escapes and characters marked as they come), they are the same places, byte for byte.
  const auto made = platform::FileSystem::real().readFile(container_ / "index.places");
  ASSERT_TRUE(made);
  std::filesystem::remove(container_ / "index.places");
  coarse.advance(platform::FileStatus::kSettledAfter);
  EXPECT_EQ(answersOf(clips, ids, false), answersOf(clips, ids, true));
  const auto remade = platform::FileSystem::real().readFile(container_ / "index.places");
  ASSERT_TRUE(remade);
  // Only the written-form mark may differ: a reader's digest no longer vouches for it.
  const std::size_t lineEnd = made->find('\n');
  EXPECT_EQ(remade->substr(lineEnd), made->substr(lineEnd));
  EXPECT_EQ(remade->substr(0, lineEnd - 1), made->substr(0, lineEnd - 1));
}

// Places that do not describe the index as it now is are never trusted, whatever made them so:
// the answers are the whole list's, the all-or-nothing rule included for an index another hand
// damaged, and the places are made again once the index settles.
TEST_F(ClipboardStoreTest, PlacesThatDoNotDescribeTheIndexAreNeverTrusted) {
  const platform::Path index = container_ / "index.json";
  const platform::Path placesFile = container_ / "index.places";
  struct Case {
    const char* name;
    // Changes the index or its places behind the store's back, after a history with current
    // places was written.
    std::function<void(CoarseStamps&, ClipboardStore&)> change;
    bool damaged;
  };
  const auto rewriteIndex = [&](CoarseStamps& coarse, const std::string& from,
                                const std::string& to) {
    std::string bytes = indexBytes();
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    coarse.overwrite(index, bytes);
  };
  const auto rewritePlaces = [&](const std::function<void(std::string&)>& edit) {
    std::string bytes = platform::FileSystem::real().readFile(placesFile).value();
    edit(bytes);
    ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), placesFile, bytes));
  };
  const std::vector<Case> cases = {
      {"another hand moves a boundary, same size, in the same tick",
       [&](CoarseStamps& coarse, ClipboardStore&) {
         coarse.advance(std::chrono::milliseconds(1));
         // "clip 10" and "clip 2" become "clip 1" and "clip 20": every size kept but two.
         std::string bytes = indexBytes();
         bytes.replace(bytes.find("\"clip 10\""), 9, "\"clip 1\"");
         bytes.replace(bytes.find("\"clip 2\""), 8, "\"clip 20\"");
         coarse.overwrite(index, bytes);
       },
       false},
      {"another hand damages a record, same size, in the same tick",
       [&](CoarseStamps& coarse, ClipboardStore&) {
         coarse.advance(std::chrono::milliseconds(1));
         rewriteIndex(coarse, "\"kind\":\"text\"", "\"kind\":\"word\"");
       },
       true},
      {"the places' entries are damaged",
       [&](CoarseStamps&, ClipboardStore&) {
         rewritePlaces([](std::string& bytes) {
           for (std::size_t at = bytes.find('\n') + 1; at < bytes.size(); at += 24) bytes[at] ^= 1;
         });
       },
       false},
      {"the places are cut short",
       [&](CoarseStamps&, ClipboardStore&) {
         rewritePlaces([](std::string& bytes) { bytes.resize(bytes.size() - 24); });
       },
       false},
      {"the places are from before an insertion by an older writer",
       [&](CoarseStamps& coarse, ClipboardStore& clips) {
         const std::string kept = platform::FileSystem::real().readFile(placesFile).value();
         coarse.advance(std::chrono::milliseconds(1));
         clock_.advance(1);
         clips.insertClip(textClip("clip 99"));
         ASSERT_TRUE(platform::writeFile(platform::FileSystem::real(), placesFile, kept));
       },
       false},
      {"the places are missing",
       [&](CoarseStamps&, ClipboardStore&) { std::filesystem::remove(placesFile); }, false},
      {"the places belong to another index of the same records",
       [&](CoarseStamps& coarse, ClipboardStore&) {
         // The same bytes in a new file: another inode, another status.
         const std::string bytes = indexBytes();
         std::filesystem::remove(index);
         coarse.advance(std::chrono::milliseconds(1));
         coarse.overwrite(index, bytes);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(container_);
    std::filesystem::create_directories(container_);
    CoarseStamps coarse(fs_);
    platform::Environment environment = this->environment();
    environment.fs = &coarse;
    ClipboardStore clips(environment, kGroup);
    std::vector<platform::UUID> ids;
    for (int i = 0; i < 12; ++i) {
      clock_.advance(1);
      const ClipItem clip = textClip("clip " + std::to_string(i));
      ids.push_back(clip.id);
      clips.insertClip(clip);
    }
    coarse.advance(platform::FileStatus::kSettledAfter);
    ASSERT_EQ(clips.loadPage(0, 1, nullptr).total, 12u);
    ASSERT_TRUE(std::filesystem::exists(placesFile));

    c.change(coarse, clips);
    const Answers expected = answersOf(clips, ids, true);
    if (c.damaged) {
      ASSERT_TRUE(expected.every.empty());
    }
    EXPECT_EQ(answersOf(clips, ids, false), expected);
    // Settled again, the next reader's pass leaves places that answer the same.
    coarse.advance(platform::FileStatus::kSettledAfter);
    EXPECT_EQ(answersOf(clips, ids, false), expected);
    EXPECT_EQ(answersOf(clips, ids, false), expected);
    if (!c.damaged) {
      const auto status = coarse.status(index);
      ASSERT_TRUE(status);
      EXPECT_TRUE(IndexPlaces(fs_, placesFile).open(*status));
    }
  }
}

}  // namespace
}  // namespace store
