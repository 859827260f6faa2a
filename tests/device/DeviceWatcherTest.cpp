// What the served phone announces on its own: store changes, passed reload dates, and the widget's
// relative dates going stale. A manual clock and hand-set sources; the watch's thread is not run.
#include <gtest/gtest.h>

#include <string>

#include "device/serve/DeviceWatcher.h"

namespace device {
namespace {

using platform::Date;
using platform::FileStatus;

class DeviceWatcherTest : public ::testing::Test {
 protected:
  DeviceWatcherTest()
      : subscriber_(events_.subscribe()),
        watch_(clock_, events_,
               DeviceWatcher::Sources{[this] { return index_; }, [this] { return pasteboard_; },
                                      [this] { return reload_; }}) {}

  // The events published since the last call, by name, in order ("store widget ...").
  std::string published() {
    const auto text = events_.next(*subscriber_, 0);
    std::string names;
    std::size_t at = 0;
    while (text && (at = text->find("event: ", at)) != std::string::npos) {
      at += 7;
      const std::size_t end = text->find('\n', at);
      if (!names.empty()) names += ' ';
      names += text->substr(at, end - at);
    }
    return names;
  }

  static FileStatus file(std::uint64_t inode, std::uint64_t size, std::int64_t modified) {
    FileStatus status;
    status.device = 1;
    status.inode = inode;
    status.size = size;
    status.modified = std::chrono::nanoseconds(modified);
    status.changed = status.modified;
    return status;
  }

  platform::ManualClock clock_{Date{1000}};
  PageEvents events_;
  std::shared_ptr<PageEvents::Subscriber> subscriber_;
  std::optional<FileStatus> index_;
  std::optional<FileStatus> pasteboard_;
  std::optional<Date> reload_;
  DeviceWatcher watch_;
};

TEST_F(DeviceWatcherTest, AnnouncesTheStoreOnlyWhenItsIndexChanged) {
  struct Step {
    const char* what;
    std::optional<FileStatus> index;
    const char* published;
  };
  const Step steps[] = {
      {"no index yet, first look", std::nullopt, ""},
      {"still none", std::nullopt, ""},
      {"the first copy makes one", file(7, 100, 5), "store"},
      {"unchanged", file(7, 100, 5), ""},
      {"renamed over by a rewrite", file(8, 100, 5), "store"},
      {"grown in place", file(8, 140, 5), "store"},
      {"same size, later time", file(8, 140, 6), "store"},
      {"unchanged again", file(8, 140, 6), ""},
      {"removed by a reset", std::nullopt, "store"},
  };
  for (const Step& step : steps) {
    index_ = step.index;
    watch_.check();
    EXPECT_EQ(published(), step.published) << step.what;
  }
}

// The keyboard's own writes (a clip put back) reach the page's pasteboard panel this way.
TEST_F(DeviceWatcherTest, AnnouncesThePasteboardWhenItsFileChanged) {
  struct Step {
    const char* what;
    std::optional<FileStatus> pasteboard;
    std::optional<FileStatus> index;
    const char* published;
  };
  const Step steps[] = {
      {"nothing copied yet, first look", std::nullopt, std::nullopt, ""},
      {"a first copy", file(3, 10, 1), std::nullopt, "pasteboard"},
      {"unchanged", file(3, 10, 1), std::nullopt, ""},
      {"a clip put back, renamed over", file(4, 900, 2), std::nullopt, "pasteboard"},
      {"captured into the store", file(4, 900, 2), file(7, 100, 5), "store"},
      {"both at once", file(5, 20, 3), file(8, 140, 6), "store pasteboard"},
  };
  for (const Step& step : steps) {
    pasteboard_ = step.pasteboard;
    index_ = step.index;
    watch_.check();
    EXPECT_EQ(published(), step.published) << step.what;
  }
}

TEST_F(DeviceWatcherTest, TheFirstLookAtAnExistingIndexAnnouncesNothing) {
  index_ = file(7, 100, 5);
  watch_.check();
  EXPECT_EQ(published(), "");
}

TEST_F(DeviceWatcherTest, APassedReloadDateIsAnnouncedOnceAndTheNextOneAgain) {
  reload_ = Date{1005};
  watch_.check();
  EXPECT_EQ(published(), "");
  clock_.advance(5);
  watch_.check();
  EXPECT_EQ(published(), "widget");
  // Nobody fetched the widget, so its reload date stays passed: it is not announced again.
  clock_.advance(1);
  watch_.check();
  EXPECT_EQ(published(), "");
  // A fetch made the host ask for a timeline, which reloads later.
  reload_ = Date{1008};
  clock_.advance(2);
  watch_.check();
  EXPECT_EQ(published(), "widget");
}

TEST_F(DeviceWatcherTest, RelativeDatesAreRefreshedEveryFewSecondsCountedFromTheLastAnnouncement) {
  clock_.advance(DeviceWatcher::kRelativeDateSeconds - 1);
  watch_.check();
  EXPECT_EQ(published(), "");
  clock_.advance(1);
  watch_.check();
  EXPECT_EQ(published(), "widget");
  // A refresh announced in between puts the next one off.
  clock_.advance(DeviceWatcher::kRelativeDateSeconds - 2);
  watch_.widgetChanged();
  EXPECT_EQ(published(), "widget");
  clock_.advance(2);
  watch_.check();
  EXPECT_EQ(published(), "");
}

TEST_F(DeviceWatcherTest, EachWidgetAnnouncementHasANewVersionAndNamesEveryFamily) {
  watch_.widgetChanged();
  const auto first = events_.next(*subscriber_, 0);
  watch_.widgetChanged();
  const auto second = events_.next(*subscriber_, 0);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->find(R"("version":1)"), std::string::npos) << *first;
  EXPECT_NE(second->find(R"("version":2)"), std::string::npos) << *second;
  EXPECT_NE(
      first->find(
          R"("families":["systemSmall","systemMedium","accessoryRectangular","accessoryInline"])"),
      std::string::npos)
      << *first;
}

}  // namespace
}  // namespace device
