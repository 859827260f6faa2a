// The widget as the device runs it: the real TandrelWidget executable, started by tandrel-device
// through its widget host on a scratch device root.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/cli/WidgetCommands.h"
#include "platform/ui/images/Image.h"
#include "store/StoreBuildSettings.h"
#include "tests/device/DeviceRun.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using nlohmann::json;

using Result = DeviceResult;

// GoogleTest builds a new fixture for each test, so each starts with its own scratch root and
// nothing installed. Commands within a test share that root: what install or a copy leaves there
// is what the next command finds.
class WidgetCommandsTest : public ::testing::Test {
 protected:
  Result device(std::vector<std::string> args) { return runDevice(dir_.path(), std::move(args)); }
  // A failed ASSERT returns from this helper only, so the calling test still runs on and fails at
  // its later checks too.
  void install() { ASSERT_EQ(device({"install"}).exit, 0); }

  // Parsing is told not to throw: output that is not JSON comes back as a discarded value. Callers
  // that index into the result check is_discarded() first.
  json jsonOf(std::vector<std::string> args) {
    const Result result = device(std::move(args));
    EXPECT_EQ(result.exit, 0) << result.err;
    return json::parse(result.out, nullptr, false);
  }

  testing_support::TempDir dir_;
};

TEST_F(WidgetCommandsTest, GalleryListsWhatTheWidgetDeclares) {
  install();
  const json gallery = jsonOf({"widget", "gallery", "--json"});
  // Compares the whole document, so an added field or another order of families fails as well.
  EXPECT_EQ(
      gallery,
      json({{"widgets",
             {{{"kind", "TandrelWidget"},
               {"displayName", "Tandrel"},
               {"description", "Ultimul element copiat."},
               {"families",
                {"systemSmall", "systemMedium", "accessoryRectangular", "accessoryInline"}}}}}}));
  const Result text = device({"widget", "gallery"});
  EXPECT_EQ(text.exit, 0);
  EXPECT_EQ(text.out,
            "TandrelWidget: Tandrel - Ultimul element copiat.\n"
            "  families: systemSmall systemMedium accessoryRectangular accessoryInline\n");
}

TEST_F(WidgetCommandsTest, TimelineRecordsThePasteboardAndShowsTheNewestClipUntilItsReloadDate) {
  install();
  // This fills the pasteboard only. The timeline request that follows is what records the clip, so
  // the store listing further down has to come after it.
  ASSERT_EQ(device({"pasteboard", "copy-text", "Bună ziua"}).exit, 0);
  const json timeline = jsonOf({"widget", "timeline", "--json", "--family", "systemMedium"});
  ASSERT_FALSE(timeline.is_discarded());
  EXPECT_EQ(timeline["entry"]["item"]["text"], "Bună ziua");
  EXPECT_EQ(timeline["policy"]["kind"], "after");
  EXPECT_EQ(timeline["reloadDate"], timeline["policy"]["date"]);
  EXPECT_GE(timeline["reloadDate"].get<double>() - timeline["entry"]["date"].get<double>(), 1200);
  EXPECT_EQ(timeline["tree"]["frame"]["width"], 338);
  EXPECT_EQ(timeline["tree"]["frame"]["height"], 158);
  // The capture went into the shared store, where the keyboard's side sees it.
  EXPECT_NE(device({"store", "list"}).out.find("Bună ziua"), std::string::npos);

  // Without --family the command falls back to systemSmall, as the first line of its output shows.
  const Result summary = device({"widget", "timeline"});
  EXPECT_EQ(summary.exit, 0) << summary.err;
  // rfind with position 0 matches only at the start, so this is a prefix check. It stops before
  // the date, which differs from run to run; the line's fixed ending is checked separately.
  EXPECT_EQ(summary.out.rfind("TandrelWidget timeline (systemSmall)\nclip: \"Bună ziua\" (text)\n"
                              "date: ",
                              0),
            0u)
      << summary.out;
  EXPECT_NE(summary.out.find(" UTC (after)\n"), std::string::npos) << summary.out;
}

TEST_F(WidgetCommandsTest, PlaceholderAndSnapshotGiveEntriesAndPicturesOfTheirFamily) {
  install();
  // Put straight into the store, so the clip is there for both rows. The placeholder must still
  // show none, while the snapshot must show it.
  ASSERT_EQ(device({"store", "add-text", "din magazin"}).exit, 0);
  struct Case {
    std::vector<std::string> args;
    json item;  // null: no clip; otherwise the text the clip holds
    int width;
    int height;
  };
  // The device's scale is 3 unless its settings say otherwise.
  const Case cases[] = {
      {{"widget", "placeholder"}, nullptr, 474, 474},
      {{"widget", "snapshot", "--family", "accessoryRectangular", "--appearance", "dark"},
       "din magazin",
       480,
       216},
  };
  // Sizes are in pixels, three to a unit of the widget's frame: 474 is 3 x 158, and 480 by 216 is
  // 3 x 160 by 3 x 72.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Both rows write to the same path. Their sizes differ, so a picture left over from the first
    // row would fail the second.
    const std::string out = (dir_.path() / "widget.png").string();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "--out", out});
    const json result = jsonOf(args);
    ASSERT_FALSE(result.is_discarded());
    if (c.item.is_null()) {
      EXPECT_TRUE(result["entry"]["item"].is_null());
    } else {
      EXPECT_EQ(result["entry"]["item"]["text"], c.item);
    }
    // Only a timeline has a reload policy; these two requests return a single entry.
    EXPECT_FALSE(result.contains("policy"));
    std::ifstream file(out, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), {});
    const auto image = platform::Image::fromData(png);
    // Has to be an ASSERT, because the lines below dereference the image.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    // Drawn on the phone's background, nothing of it is see-through.
    EXPECT_TRUE(image->isOpaque());
  }
}

TEST_F(WidgetCommandsTest, AWidgetWithoutItsContainerFailsWithTheInstallHint) {
  // There is no install() before this on purpose: the missing container is the case under test.
  const Result result = device({"widget", "timeline"});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  // The start and the end of the message are checked apart, which leaves the text between them
  // free. The group identifier comes from the build settings, so the test follows a change there.
  EXPECT_NE(result.err.find("tandrel-device: the widget stopped during the timeline request"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("(the device has no container for " +
                            std::string(store::build_settings::kAppGroupIdentifier) +
                            ": run tandrel-device install first)\n"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace device
