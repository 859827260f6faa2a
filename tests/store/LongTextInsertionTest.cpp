#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/ClipItemCoding.h"
#include "store/NewestDigest.h"
#include "tests/store/StoreFixture.h"

namespace store {
namespace {

using testing_support::FaultyFileSystem;

class LongTextInsertionTest : public StoreFixture {
 protected:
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
  EXPECT_EQ(store().textOf(shown.items[1].id), long_ + "a");
  EXPECT_EQ(store().textOf(shown.items[2].id), long_);
  EXPECT_EQ(texts(store().loadNewestItems(4)),
            (std::vector<std::string>{"short", long_ + "a", long_, "older"}));
  EXPECT_EQ(texts(store().loadItems()),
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
  EXPECT_EQ(texts(store().loadItems()), (std::vector<std::string>{"next", long_}));
}

}  // namespace
}  // namespace store
