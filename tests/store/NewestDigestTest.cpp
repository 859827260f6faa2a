#include "store/NewestDigest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/foundation/FileSystem.h"
#include "tests/support/SequentialUUIDs.h"
#include "tests/support/TempDir.h"

namespace store {
namespace {

class NewestDigestTest : public ::testing::Test {
 protected:
  // Each clip takes the next id in sequence, so tests can compare identity as well as text.
  // byteCount is the length in bytes, not in characters.
  ClipItem clip(const std::string& text, double at) {
    ClipItem item;
    item.id = uuids_.next();
    item.kind = ClipKind::text;
    item.createdAt = platform::Date{at};
    item.text = text;
    item.byteCount = static_cast<std::int64_t>(text.size());
    return item;
  }
  static std::vector<std::string> texts(const std::vector<ClipItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.text.value_or("<none>"));
    return out;
  }
  std::string bytes() { return fs_.readFile(location_).value_or("<absent>"); }
  void setBytes(const std::string& bytes) { ASSERT_TRUE(platform::writeFile(fs_, location_, bytes)); }

  static platform::FileStatus indexStatus() {
    platform::FileStatus status;
    status.device = 2049;
    status.inode = 1234567;
    status.size = 229000000;
    status.modified = std::chrono::nanoseconds(1'797'000'000'123'456'789);
    status.changed = std::chrono::nanoseconds(1'797'000'000'223'456'789);
    status.takenAt = status.changed + std::chrono::hours(1);
    return status;
  }

  // Members are built in the order declared: location_ needs dir_, and digest_ needs fs_ and
  // location_, so this order must stay.
  testing_support::TempDir dir_;
  platform::FileSystem& fs_ = platform::FileSystem::real();
  platform::Path location_ = dir_.path() / "index.newest";
  NewestDigest digest_{fs_, location_};
  testing_support::SequentialUUIDs uuids_;
};

TEST_F(NewestDigestTest, ReadsBackWhatWasWrittenForTheSameIndexAndKeepsAtMostSixty) {
  EXPECT_FALSE(digest_.read(indexStatus()));  // none yet

  std::vector<ClipItem> clips;
  for (int i = 0; i < 70; ++i) clips.push_back(clip("clip " + std::to_string(i), 100.0 - i));
  ASSERT_TRUE(digest_.write(indexStatus(), clips));
  const auto read = digest_.read(indexStatus());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), NewestDigest::kClips);
  EXPECT_EQ(read->items.front().text, "clip 0");
  EXPECT_EQ(read->items.back().text, "clip 59");
  EXPECT_EQ(read->items.back().id, clips[59].id);
  EXPECT_EQ(read->cut, std::vector<bool>(NewestDigest::kClips, false));

  // An empty history has a digest too: no clips.
  ASSERT_TRUE(digest_.write(indexStatus(), {}));
  const auto empty = digest_.read(indexStatus());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());

  digest_.discard();
  EXPECT_FALSE(digest_.read(indexStatus()));
}

// Any difference in what the file system says of the index means another index.
TEST_F(NewestDigestTest, AnotherIndexStatusFindsNoDigest) {
  ASSERT_TRUE(digest_.write(indexStatus(), std::vector{clip("kept", 1)}));
  const std::vector<std::pair<const char*, std::function<void(platform::FileStatus&)>>> changes = {
      {"device", [](auto& s) { s.device += 1; }},
      {"inode (renamed over)", [](auto& s) { s.inode += 1; }},
      {"size", [](auto& s) { s.size -= 1; }},
      {"modified", [](auto& s) { s.modified += std::chrono::nanoseconds(1); }},
      {"changed", [](auto& s) { s.changed += std::chrono::milliseconds(4); }},
  };
  for (const auto& [what, change] : changes) {
    // Each change is made to a fresh copy, so one field alone differs from what was written.
    platform::FileStatus other = indexStatus();
    change(other);
    EXPECT_FALSE(digest_.read(other)) << what;
  }
  // The time the status was taken is not the index's.
  platform::FileStatus later = indexStatus();
  later.takenAt = std::chrono::hours(1);
  EXPECT_TRUE(digest_.read(later));
}

// A status taken within a stamping tick of the index's last write could stay the same through
// another write of the same size: it names no one index, and no digest is made for it.
TEST_F(NewestDigestTest, OnlyAStatusThatVouchesForTheIndexGetsADigest) {
  const std::vector<std::pair<std::chrono::nanoseconds, bool>> cases = {
      {platform::FileStatus::kSettledAfter, true},  // the last write a whole tick before
      {platform::FileStatus::kSettledAfter - std::chrono::nanoseconds(1), false},
      {std::chrono::milliseconds(1), false},
      {std::chrono::nanoseconds(0), false},
  };
  for (const auto& [behind, written] : cases) {
    digest_.discard();
    platform::FileStatus status = indexStatus();
    status.takenAt = status.modified + behind;
    EXPECT_EQ(digest_.write(status, std::vector{clip("one", 1)}), written) << behind.count();
    EXPECT_EQ(digest_.read(status).has_value(), written) << behind.count();
  }
  // Only the last write counts: a status change alone (a rename) moves the change time, not that.
  platform::FileStatus renamed = indexStatus();
  renamed.changed = renamed.takenAt;
  EXPECT_TRUE(digest_.write(renamed, std::vector{clip("one", 1)}));
}

// A crash or another hand can leave anything there: all of it reads as no digest.
TEST_F(NewestDigestTest, ADigestThatIsTornOrNotOursIsNoDigest) {
  ASSERT_TRUE(digest_.write(indexStatus(), std::vector{clip("one", 2), clip("two", 1)}));
  const std::string whole = bytes();
  const std::size_t lineEnd = whole.find('\n');
  const std::string header = whole.substr(0, lineEnd);
  const std::string body = whole.substr(lineEnd + 1);
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"empty", ""},
      {"header only", header},
      {"torn body", whole.substr(0, whole.size() - 5)},
      {"a byte more", whole + " "},
      {"zeros where the body was", header + "\n" + std::string(body.size(), '\0')},
      {"body of the same length, not records",
       header + "\n" + "[" + std::string(body.size() - 2, ' ') + "1"},
      // The first format kept whole texts and marked none cut.
      {"another format", "tandrel-newest 1" + header.substr(16) + "\n" + body},
      {"a number missing", header.substr(0, header.rfind(' ')) + "\n" + body},
      {"a cut mark past the clips", header + " 2\n" + body},
      {"a cut mark past any digest", header + " 60\n" + body},
      {"cut marks out of order", header + " 1 0\n" + body},
      {"a cut mark twice", header + " 0 0\n" + body},
      {"a cut mark not a number", header + " x\n" + body},
      {"not a number", "tandrel-newest 3 x" + header.substr(16) + "\n" + body},
      // The second format had no mark of an index written whole.
      {"the second format", "tandrel-newest 2" + header.substr(16) + "\n" + body},
      {"a whole mark past 1", header.substr(0, header.rfind(' ')) + " 2\n" + body},
  };
  for (const auto& [what, bytes] : damaged) {
    setBytes(bytes);
    EXPECT_FALSE(digest_.read(indexStatus())) << what;
  }
  setBytes(whole);
  EXPECT_EQ(texts(digest_.read(indexStatus())->items), (std::vector<std::string>{"one", "two"}));
  setBytes(header + " 1\n" + body);
  EXPECT_EQ(digest_.read(indexStatus())->cut, (std::vector<bool>{false, true}));
}

// Only an insertion that wrote every record says so; a digest of no clips says nothing of the index.
TEST_F(NewestDigestTest, TheMarkOfAnIndexWrittenWholeIsKeptOnlyWhenGiven) {
  const std::vector<ClipItem> two = {clip("one", 2), clip("two", 1)};
  ASSERT_TRUE(digest_.write(indexStatus(), two, 0, /*writtenWhole=*/true));
  EXPECT_TRUE(digest_.read(indexStatus())->writtenWhole);
  ASSERT_TRUE(digest_.write(indexStatus(), two));
  EXPECT_FALSE(digest_.read(indexStatus())->writtenWhole);
  ASSERT_TRUE(digest_.write(indexStatus(), std::vector<ClipItem>{}, 0, /*writtenWhole=*/true));
  EXPECT_FALSE(digest_.read(indexStatus())->writtenWhole);
}

// Long texts are kept whole up to a megabyte in all, newest first, and any other long text as its
// first part, cut between characters and marked, so the digest's size is bounded whatever was
// copied; the last byte in is kept whole, the first past is cut, both for one text and for all.
TEST_F(NewestDigestTest, ALongTextIsKeptAsItsFirstPartAndMarkedCut) {
  const auto cutOf = [&](const std::vector<ClipItem>& clips) {
    EXPECT_TRUE(digest_.write(indexStatus(), clips));
    return digest_.read(indexStatus()).value_or(NewestDigest::Clips{}).cut;
  };
  constexpr std::size_t kWhole = NewestDigest::kWholeTextBytes;
  EXPECT_EQ(cutOf({clip(std::string(kWhole, 'w'), 3)}), std::vector<bool>{false});
  EXPECT_EQ(cutOf({clip(std::string(kWhole + 1, 'w'), 3)}), std::vector<bool>{true});
  // What the newer ones took is not left for an older one; a short text is never cut.
  EXPECT_EQ(cutOf({clip(std::string(kWhole / 2, 'w'), 3), clip(std::string(kWhole / 2, 'v'), 2),
                   clip(std::string(NewestDigest::kTextBytes + 1, 'u'), 1), clip("scurt", 0)}),
            (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(cutOf({clip(std::string(kWhole / 2, 'w'), 3), clip(std::string(kWhole / 2 + 1, 'v'), 2),
                   clip(std::string(kWhole / 2 - 1, 'u'), 1)}),
            (std::vector<bool>{false, true, false}));  // an older one that still fits is whole

  // With the whole-text room taken by the newest, each case below is cut where it is long.
  constexpr std::size_t kMark = NewestDigest::kTextBytes;
  const std::string eAcute = "e\xCC\x81";  // e and a combining acute: one character
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;
  };
  const Case cases[] = {
      {"short", "scurt", 5},
      {"at the mark", std::string(kMark, 'a'), kMark},
      {"one past", std::string(kMark + 1, 'b'), kMark},
      {"much longer", std::string(kMark * 40, 'c'), kMark},
      // The mark falls between a letter and its mark: both go.
      {"a character across the mark", std::string(kMark - 1, 'd') + eAcute + "f", kMark - 1},
      {"a character ending at the mark", std::string(kMark - 3, 'd') + eAcute + "f", kMark},
      // A two-byte letter across the mark is not split.
      {"a scalar across the mark", std::string(kMark - 1, 'g') + "\xC3\xA9", kMark - 1},
  };
  std::vector<ClipItem> clips{clip(std::string(kWhole, 'w'), 101)};
  for (const Case& c : cases) clips.push_back(clip(c.text, 100.0 - clips.size()));
  ASSERT_TRUE(digest_.write(indexStatus(), clips));
  const auto read = digest_.read(indexStatus());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), std::size(cases) + 1);
  EXPECT_FALSE(read->cut[0]);
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].name);
    const ClipItem& kept = read->items[n + 1];
    EXPECT_EQ(NewestDigest::keptTextBytes(cases[n].text), cases[n].kept);
    ASSERT_TRUE(kept.text);
    EXPECT_TRUE(*kept.text == cases[n].text.substr(0, cases[n].kept));
    EXPECT_EQ(read->cut[n + 1], cases[n].kept < cases[n].text.size());
    // Everything else is the clip's own, its byte count the whole text's.
    EXPECT_EQ(kept.byteCount, static_cast<std::int64_t>(cases[n].text.size()));
    EXPECT_EQ(kept.id, clips[n + 1].id);
  }
  EXPECT_LT(bytes().size(), kWhole + kMark * std::size(cases) + 4096);
}

TEST_F(NewestDigestTest, WritingLeavesNoTemporaryAndALinkInItsPlaceIsNotFollowed) {
  ASSERT_TRUE(digest_.write(indexStatus(), std::vector{clip("mine", 1)}));
  EXPECT_EQ(fs_.listDirectory(dir_.path()), std::vector<std::string>{"index.newest"});

  // A link planted in its place brings no outside clips in.
  const platform::Path elsewhere = dir_.path() / "elsewhere";
  // The linked file still holds a digest that matches this status, which leaves the link as the
  // only ground for refusing it.
  std::filesystem::rename(location_, elsewhere);
  std::filesystem::create_symlink(elsewhere, location_);
  EXPECT_FALSE(digest_.read(indexStatus()));
}

}  // namespace
}  // namespace store
