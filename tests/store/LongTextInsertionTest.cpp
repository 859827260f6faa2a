#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/UnicodeText.h"
#include "store/ClipItemCoding.h"
#include "store/FirstRecordText.h"
#include "store/NewestDigest.h"
#include "tests/store/StoreFixture.h"

namespace store {
namespace {

using platform::UnicodeText;
using testing_support::FaultyFileSystem;

class LongTextInsertionTest : public StoreFixture {
 protected:
  // `text` given `size` bytes at a time, afresh at each opening; `failAt` makes each reading fail
  // once that many bytes were given.
  ClipboardStore::TextOpener opener(const std::string& text, std::size_t size = 4096,
                                    std::size_t failAt = std::string::npos) {
    return [this, &text, size, failAt]() -> UnicodeText::Pieces {
      ++openings_;
      return [&text, size, failAt, at = std::size_t{0}]() mutable
             -> std::optional<std::string_view> {
        if (at >= failAt) return std::nullopt;
        const std::string_view piece = std::string_view(text).substr(at, size);
        at += piece.size();
        return piece;
      };
    };
  }
  // The index holds `clip` first, in the writer's own form, with `text` whole.
  void expectFirstRecord(const ClipItem& shown, const std::string& text) {
    ClipItem whole = shown;
    whole.text = text;
    const auto record = encodeClipItem(whole);
    ASSERT_TRUE(record);
    const std::string index = indexBytes();
    EXPECT_EQ(index.compare(0, record->size() + 1, "[" + *record), 0) << "the writer's form";
    EXPECT_TRUE(index[record->size() + 1] == ',' || index[record->size() + 1] == ']');
  }
  int openings_ = 0;
  // Past what the digest keeps whole, so the digest holds only its first part.
  const std::string long_ = std::string(NewestDigest::kWholeTextBytes + 1000, 'x') + "\xC3\xA9";
  const std::string longDecomposed_ =
      std::string(NewestDigest::kWholeTextBytes + 1000, 'x') + "e\xCC\x81";
};

// A long text among the newest does not send later insertions back to reading every record: the
// index is still copied as it lies, the repeat test reads only the newest record (and only when
// the new text could be it), and the digest keeps both long texts cut.
TEST_F(LongTextInsertionTest, ACutNewestTextLeavesTheIndexCopiedUnread) {
  store().addTextClip("older", ClipKind::text);
  clock_.advance(1);
  ASSERT_EQ(store().tryAddTextClip(long_, ClipKind::text), StoreOutcome::stored);
  ASSERT_TRUE(store().loadNewestShown(1).cut.at(0));

  struct Case {
    const char* name;
    std::string text;
    StoreOutcome outcome;
    bool readsTheRecord;  // the long record is read to tell
  } cases[] = {
      {"the same long text", long_, StoreOutcome::duplicate, true},
      {"its other normalisation form", longDecomposed_, StoreOutcome::duplicate, true},
      {"one letter more", long_ + "a", StoreOutcome::stored, true},
      {"a short text", "short", StoreOutcome::stored, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.advance(1);
    const std::string before = indexBytes();
    const std::uint64_t readBefore = fs_.bytesRead();
    const std::uint64_t copiedBefore = fs_.bytesCopied();
    const std::uint64_t askedBefore = fs_.bytesAskedToCopy();
    EXPECT_EQ(store().tryAddTextClip(c.text, ClipKind::text), c.outcome);
    const std::uint64_t read = fs_.bytesRead() - readBefore;
    const std::uint64_t copied = fs_.bytesCopied() - copiedBefore;
    if (c.outcome == StoreOutcome::duplicate) {
      EXPECT_EQ(indexBytes(), before);
      EXPECT_EQ(fs_.bytesAskedToCopy(), askedBefore) << "nothing is written";
      EXPECT_LE(read, long_.size() + 4096 + NewestDigest::kTextBytes * 3) << "the record alone";
    } else {
      EXPECT_EQ(fs_.bytesAskedToCopy() - askedBefore, before.size() - 1) << "copied past '['";
      const std::string after = indexBytes();
      ASSERT_TRUE(after.ends_with("," + before.substr(1)));
      // Besides the copy (through the buffer where the kernel does not copy), at most the record
      // the repeat test reads, and the digest.
      EXPECT_LE(read + copied, before.size() + (c.readsTheRecord ? long_.size() + 4096 : 0) +
                                   (NewestDigest::kTextBytes * 3))
          << "the records were not read";
    }
  }
  // The two long texts stay cut in the digest, and whole in the index.
  const NewestDigest::Clips shown = store().loadNewestShown(4);
  ASSERT_EQ(shown.items.size(), 4u);
  EXPECT_EQ(shown.cut, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(shown.items[0].text, "short");
  EXPECT_TRUE(store().textOf(shown.items[1].id) == long_ + "a");
  EXPECT_TRUE(store().textOf(shown.items[2].id) == long_);
  EXPECT_TRUE(texts(store().loadNewestItems(4)) ==
              (std::vector<std::string>{"short", long_ + "a", long_, "older"}));
  EXPECT_TRUE(texts(store().loadItems()) ==
              (std::vector<std::string>{"short", long_ + "a", long_, "older"}));
}

// The copy made without reading still fails as a whole: a write refused halfway leaves the old
// index exactly, and the clip unrecorded.
TEST_F(LongTextInsertionTest, AFailedCopyBehindACutTextLeavesTheOldIndex) {
  ASSERT_EQ(store().tryAddTextClip(long_, ClipKind::text), StoreOutcome::stored);
  const std::string before = indexBytes();
  clock_.advance(1);
  fs_.fail(FaultyFileSystem::Fault::copy);
  EXPECT_EQ(store().tryAddTextClip("lost", ClipKind::text), StoreOutcome::indexNotWritten);
  fs_.fail(FaultyFileSystem::Fault::none);
  EXPECT_EQ(indexBytes(), before);
  clock_.advance(1);
  EXPECT_EQ(store().tryAddTextClip("next", ClipKind::text), StoreOutcome::stored);
  EXPECT_TRUE(texts(store().loadItems()) == (std::vector<std::string>{"next", long_}));
}

// A new text read in pieces goes into the index as the writer would write it whole, wherever the
// pieces cut its escapes and characters; ill-formed bytes are replaced as for a text read whole.
// Up to what the digest keeps whole it is read whole; past that the clip the store hands out and
// the digest hold its first part, marked cut, and the whole text is read from the record.
TEST_F(LongTextInsertionTest, ANewTextReadInPiecesIsRecordedAsTheWriterWritesIt) {
  // Every escape the writer makes, and characters of two, three and four bytes, and an ill-formed
  // byte, repeated so that pieces of every size fall inside them.
  const std::string unit = "a\"b\\c\n\t\x01\x1f/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFFz";
  struct Case {
    const char* name;
    std::size_t length;
    bool cut;
  } cases[] = {
      {"short", 100, false},
      {"the longest the digest keeps whole", NewestDigest::kWholeTextBytes, false},
      {"one byte more", NewestDigest::kWholeTextBytes + 1, true},
      {"a few pieces more", NewestDigest::kWholeTextBytes + 3 * FirstRecordText::kPieceBytes + 5,
       true},
  };
  for (const Case& c : cases) {
    for (const std::size_t size : {std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(size));
      std::filesystem::remove_all(container_);
      std::filesystem::create_directories(container_);
      store_.reset();
      // `c.length` bytes once the ill-formed byte of each unit is replaced (by three bytes).
      std::string text;
      std::size_t sanitizedBytes = 0;
      while (sanitizedBytes + unit.size() + 2 <= c.length) {
        text += unit;
        sanitizedBytes += unit.size() + 2;
      }
      text.append(c.length - sanitizedBytes, 'a');
      const std::string sanitized = UnicodeText::sanitizeUTF8(text);
      ASSERT_EQ(sanitized.size(), c.length);
      store().addTextClip("before", ClipKind::text);
      clock_.advance(1);
      ASSERT_EQ(store().tryAddTextPieces(opener(text, size), ClipKind::text), StoreOutcome::stored);
      const NewestDigest::Clips shown = store().loadNewestShown(2);
      ASSERT_EQ(shown.items.size(), 2u);
      EXPECT_EQ(shown.cut[0], c.cut);
      const std::string& kept = *shown.items[0].text;
      EXPECT_TRUE(kept == (c.cut ? sanitized.substr(0, NewestDigest::keptTextBytes(sanitized))
                                 : sanitized));
      EXPECT_EQ(shown.items[0].byteCount, static_cast<std::int64_t>(sanitized.size()));
      expectFirstRecord(shown.items[0], sanitized);
      EXPECT_TRUE(store().textOf(shown.items[0].id) == sanitized);
      const std::vector<ClipItem> all = store().loadItems();
      ASSERT_EQ(all.size(), 2u);
      EXPECT_TRUE(all[0].text == sanitized);
      EXPECT_EQ(all[1].text, "before");
    }
  }
}

// Each way the index can be rewritten takes the streamed record: no index yet, one copied as it
// lies, one written by another hand and checked record by record. The repeat test inside the
// insertion compares the texts in pieces, either normalisation form round.
TEST_F(LongTextInsertionTest, EveryRewriteTakesTheStreamedRecordAndTellsARepeatEitherFormRound) {
  const std::string composed = long_ + " \xEA\xB0\x81";
  const std::string decomposed = longDecomposed_ + " \xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";
  for (const bool otherHand : {false, true}) {
    for (const bool composedFirst : {true, false}) {
      SCOPED_TRACE(std::string(otherHand ? "written by another hand" : "written here") +
                   (composedFirst ? ", composed first" : ", decomposed first"));
      std::filesystem::remove_all(container_);
      std::filesystem::create_directories(container_);
      store_.reset();
      const std::string& first = composedFirst ? composed : decomposed;
      const std::string& second = composedFirst ? decomposed : composed;
      // No index: the record goes into a new one.
      ASSERT_EQ(store().tryAddTextPieces(opener(first), ClipKind::text), StoreOutcome::stored);
      clock_.advance(1);
      ASSERT_EQ(store().tryAddTextClip("short", ClipKind::text), StoreOutcome::stored);
      if (otherHand) {
        // The same bytes written again by another program: its status no longer vouches.
        const std::string bytes = indexBytes();
        std::filesystem::remove(container_ / "index.json");
        writeIndex(bytes);
      }
      clock_.advance(1);
      const std::uint64_t askedBefore = fs_.bytesAskedToCopy();
      ASSERT_EQ(store().tryAddTextPieces(opener(first), ClipKind::text), StoreOutcome::stored);
      EXPECT_EQ(fs_.bytesAskedToCopy() > askedBefore, !otherHand) << "copied unread or not";
      clock_.advance(1);
      EXPECT_EQ(store().tryAddTextPieces(opener(second), ClipKind::text),
                StoreOutcome::duplicate);
      EXPECT_EQ(store().tryAddTextPieces(opener(second + "x"), ClipKind::text),
                StoreOutcome::stored);
      const NewestDigest::Clips shown = store().loadNewestShown(4);
      EXPECT_EQ(shown.cut, (std::vector<bool>{true, true, false, true}));
      expectFirstRecord(shown.items.at(0), second + "x");
      EXPECT_TRUE(texts(store().loadItems()) ==
                  (std::vector<std::string>{second + "x", first, "short", first}));
    }
  }
}

// A reading that fails, or a write refused, part way through the record leaves the old index
// exactly and no clip; the next insertion goes on from there.
TEST_F(LongTextInsertionTest, AFailurePartWayThroughTheRecordLeavesTheOldIndex) {
  const std::string text = long_ + "y";
  for (const bool vouched : {true, false}) {
    SCOPED_TRACE(vouched ? "copied" : "checked");
    std::filesystem::remove_all(container_);
    std::filesystem::create_directories(container_);
    store_.reset();
    store().addTextClip("kept", ClipKind::text);
    if (!vouched) {
      const std::string bytes = indexBytes();
      std::filesystem::remove(container_ / "index.json");
      writeIndex(bytes);
    }
    const std::string before = indexBytes();
    clock_.advance(1);
    // Measured whole, then failing part way as it is written.
    int opened = 0;
    const ClipboardStore::TextOpener failingLater = [&]() -> UnicodeText::Pieces {
      return opener(text, 4096, ++opened > 1 ? text.size() / 2 : std::string::npos)();
    };
    EXPECT_EQ(store().tryAddTextPieces(failingLater, ClipKind::text), StoreOutcome::textNotRead);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(indexBytes(), before);
    EXPECT_EQ(store().tryAddTextPieces(opener(text, 4096, 10), ClipKind::text),
              StoreOutcome::textNotRead);
    EXPECT_EQ(indexBytes(), before);
    // Appends past the record's first few pieces refused.
    fs_.failAppendsAfter(4);
    EXPECT_EQ(store().tryAddTextPieces(opener(text), ClipKind::text),
              StoreOutcome::indexNotWritten);
    fs_.fail(FaultyFileSystem::Fault::none);
    EXPECT_EQ(indexBytes(), before);
    auto entries = containerEntries();
    std::erase(entries, "index.newest");
    EXPECT_EQ(entries, (std::vector<std::string>{"Payloads", "Thumbnails", "index.json"}));
    EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"kept"}));
    ASSERT_EQ(store().tryAddTextPieces(opener(text), ClipKind::text), StoreOutcome::stored);
    EXPECT_TRUE(texts(store().loadItems()) == (std::vector<std::string>{text, "kept"}));
  }
}

// The index's bytes as read, with the one at `damagedAt` made a control character (which no JSON
// string holds raw), and the largest room asked of a read.
class DamagingFileSystem final : public platform::FileSystemWrapper {
 public:
  explicit DamagingFileSystem(platform::FileSystem& target) : FileSystemWrapper(target) {}
  std::unique_ptr<platform::ReadableFile> openForReading(
      const platform::Path& p, const platform::ReadLimits& limits) override {
    auto file = FileSystemWrapper::openForReading(p, limits);
    if (!file || p.filename() != "index.json") return file;
    return std::make_unique<Damaged>(std::move(file), *this);
  }
  std::uint64_t damagedAt = std::uint64_t(-1);
  std::size_t largestRoom = 0;

 private:
  struct Damaged final : platform::ReadableFile {
    Damaged(std::unique_ptr<platform::ReadableFile> f, DamagingFileSystem& o)
        : file(std::move(f)), owner(o) {}
    std::optional<std::size_t> read(char* into, std::size_t room) override {
      owner.largestRoom = std::max(owner.largestRoom, room);
      const auto got = file->read(into, room);
      if (got && owner.damagedAt >= at && owner.damagedAt < at + *got) {
        into[owner.damagedAt - at] = '\x01';
      }
      if (got) at += *got;
      return got;
    }
    std::unique_ptr<platform::ReadableFile> file;
    DamagingFileSystem& owner;
    std::uint64_t at = 0;
  };
};

// A long newest text the digest cut is handed out a piece at a time, read from its record and
// never whole; a record that turns out damaged part way hands out nothing at all, not the part
// before the damage.
TEST_F(LongTextInsertionTest, ALongTextIsHandedOutInPiecesOnlyOnceItReadsWhole) {
  const std::string text = long_ + std::string(3 * FirstRecordText::kPieceBytes, 'z');
  store().addTextClip("older", ClipKind::text);
  clock_.advance(1);
  ASSERT_EQ(store().tryAddTextPieces(opener(text), ClipKind::text), StoreOutcome::stored);
  DamagingFileSystem damaging(fs_);
  platform::Environment env = environment();
  env.fs = &damaging;
  ClipboardStore reader(env, kGroup);
  const platform::UUID id = reader.loadNewestShown(1).items.at(0).id;

  std::string given;
  std::size_t largestPiece = 0;
  const auto gather = [&](std::string_view piece) {
    given.append(piece);
    largestPiece = std::max(largestPiece, piece.size());
  };
  ASSERT_TRUE(reader.textPiecesOf(id, gather));
  EXPECT_TRUE(given == text);
  EXPECT_LE(largestPiece, FirstRecordText::kPieceBytes);
  EXPECT_LE(damaging.largestRoom, FirstRecordText::kPieceBytes) << "never read whole";

  // Damaged near the end of the record: the first pieces read well, then it fails.
  given.clear();
  damaging.damagedAt = indexBytes().find("zzzz") + 2 * FirstRecordText::kPieceBytes;
  EXPECT_FALSE(reader.textPiecesOf(id, gather));
  EXPECT_TRUE(given.empty());
  // Another clip's text, not cut, is handed out too.
  damaging.damagedAt = std::uint64_t(-1);
  const platform::UUID older = reader.loadNewestShown(2).items.at(1).id;
  given.clear();
  ASSERT_TRUE(reader.textPiecesOf(older, gather));
  EXPECT_EQ(given, "older");
}

}  // namespace
}  // namespace store
