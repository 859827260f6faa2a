/*
 * Runs the provider's placeholder, snapshot and timeline operations against a store and pasteboard
 * set up by the fixture, then reads the store again to see what each one changed. The snapshot and
 * timeline helpers collect the completions with their timing, so the tests can require a single
 * call made before the operation returns. Other cases cover an empty store, an unreadable index,
 * repeated copies and a missing container.
 */
#include "TandrelWidget/ClipProvider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/widget/WidgetFixture.h"

namespace widget {
namespace {

platform::Image smallImage(std::uint8_t red) {
  // 64 bytes of 255 make an opaque white picture of 4 by 4 pixels; changing the first byte gives a
  // picture with different content.
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 255);
  rgba[0] = red;
  return *platform::Image::fromPixels(4, 4, std::move(rgba));
}

class ClipProviderTest : public WidgetFixture {
 protected:
  // Each completion, and whether it came before the operation returned.
  template <typename Value>
  struct Calls {
    std::vector<Value> values;
    // This stays true when no completion comes at all, so the tests check the size of values as
    // well.
    bool allBeforeReturn = true;
  };

  Calls<ClipEntry> snapshot() {
    Calls<ClipEntry> calls;
    bool returned = false;
    // The flag returned is still false while getSnapshot runs, so a completion made inside the
    // call leaves allBeforeReturn true. Once one comes late, the && keeps the result false.
    provider_.getSnapshot(context_, [&](ClipEntry entry) {
      calls.values.push_back(std::move(entry));
      calls.allBeforeReturn = calls.allBeforeReturn && !returned;
    });
    returned = true;
    return calls;
  }
  Calls<platform::Timeline<ClipEntry>> timeline() {
    Calls<platform::Timeline<ClipEntry>> calls;
    bool returned = false;
    provider_.getTimeline(context_, [&](platform::Timeline<ClipEntry> timeline) {
      calls.values.push_back(std::move(timeline));
      calls.allBeforeReturn = calls.allBeforeReturn && !returned;
    });
    returned = true;
    return calls;
  }
  std::vector<std::string> clipTexts() {
    std::vector<std::string> texts;
    // A clip without text shows up as "<image>", which lets one list of strings check both the
    // order and the kinds of clips.
    for (const auto& clip : clipStore().loadItems()) texts.push_back(clip.text.value_or("<image>"));
    return texts;
  }

  // The base class is constructed first, so the environment is already installed when the provider
  // is made, and it is still there when the provider is destroyed.
  ClipProvider provider_;
  platform::TimelineProviderContext context_;
};

// What each operation touches and what its entry holds, over a store whose newest clip is "older"
// and a pasteboard holding a text the store does not have yet.
TEST_F(ClipProviderTest, EachOperationTouchesOnlyWhatItShould) {
  clipStore().addTextClip("older", store::ClipKind::text);
  ASSERT_TRUE(pasteboard().setString("just copied"));

  // The timeline has to come last: it captures the pasteboard into the store, and the two checks
  // before it rely on "older" being the only clip.
  const ClipEntry placeholder = provider_.placeholder(context_);
  EXPECT_FALSE(placeholder.item);
  EXPECT_EQ(clipTexts(), std::vector<std::string>{"older"});

  const auto snapshots = snapshot();
  ASSERT_EQ(snapshots.values.size(), 1u);
  EXPECT_TRUE(snapshots.allBeforeReturn);
  EXPECT_EQ(snapshots.values[0].item->text, "older") << "a snapshot does not capture";
  EXPECT_EQ(clipTexts(), std::vector<std::string>{"older"});

  const auto timelines = timeline();
  ASSERT_EQ(timelines.values.size(), 1u);
  EXPECT_TRUE(timelines.allBeforeReturn);
  // With one second per clock reading, an entry dated 800,000,010 must ask for a reload after
  // 800,001,211: one second for the next reading plus 1,200.
  const platform::Timeline<ClipEntry>& made = timelines.values[0];
  ASSERT_EQ(made.entries.size(), 1u);
  EXPECT_EQ(made.entries[0].item->text, "just copied");
  EXPECT_EQ(made.entries[0].item, clipStore().loadItems().front());
  EXPECT_EQ(clipTexts(), (std::vector<std::string>{"just copied", "older"}));
  // The reload date is a second reading of the clock, the one right after the entry's date.
  EXPECT_EQ(made.policy, platform::TimelineReloadPolicy::after(platform::Date{
                             made.entries[0].date.sinceReferenceDate + 1 + 1200}));
}

TEST_F(ClipProviderTest, AnEmptyOrUnreadableStoreStillGivesOneEntryAndItsReloadDate) {
  for (const bool unreadable : {false, true}) {
    // The first round runs before an index is written here. In the second, the temporary stream
    // closes at the end of this statement, so the broken text is on disk before the provider reads
    // it.
    if (unreadable) std::ofstream(clipStore().indexURL()) << "[{\"id\": broken";
    const auto snapshots = snapshot();
    ASSERT_EQ(snapshots.values.size(), 1u);
    EXPECT_FALSE(snapshots.values[0].item);
    const auto timelines = timeline();
    ASSERT_EQ(timelines.values.size(), 1u);
    ASSERT_EQ(timelines.values[0].entries.size(), 1u);
    EXPECT_FALSE(timelines.values[0].entries[0].item);
    EXPECT_EQ(timelines.values[0].policy.kind, platform::TimelineReloadPolicy::Kind::after);
  }
}

TEST_F(ClipProviderTest, TheSameTextOrPictureAgainAddsNothing) {
  clipStore().addTextClip("same", store::ClipKind::text);
  ASSERT_TRUE(pasteboard().setString("same"));
  timeline();
  EXPECT_EQ(clipTexts(), std::vector<std::string>{"same"});

  ASSERT_TRUE(pasteboard().setImage(smallImage(1)));
  // The first call captures the picture and the second meets it again, so a missing duplicate
  // check would leave two "<image>" entries.
  timeline();
  const auto latest = timeline();
  EXPECT_EQ(clipTexts(), (std::vector<std::string>{"<image>", "same"}));
  EXPECT_EQ(latest.values[0].entries[0].item, clipStore().loadItems().front());
  EXPECT_EQ(latest.values[0].entries[0].item->kind, store::ClipKind::image);
}

// Without an App Group container the store stops the process; the placeholder never reaches it.
class ClipProviderWithoutContainerTest : public WidgetFixture {
 protected:
  ClipProviderWithoutContainerTest() : WidgetFixture(false) {}
};

TEST_F(ClipProviderWithoutContainerTest, ThePlaceholderIsStillMade) {
  const ClipEntry entry = ClipProvider().placeholder({});
  EXPECT_FALSE(entry.item);
  // The ticking clock starts at kStart and only moves forward, so the check holds however many
  // readings came before this one.
  EXPECT_GE(entry.date.sinceReferenceDate, kStart);
}

}  // namespace
}  // namespace widget
