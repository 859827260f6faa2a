/*
 * Plays finger steps against a button and compares the control events it sends, and its highlight,
 * with what each path should produce. The button sits inside an offset row, so screen positions
 * must be converted before they are tested against its touch area. The cases share one button and
 * one log; the log is cleared and time moved on between them so that each touch counts as new.
 */
#include <string>
#include <vector>

#include "tests/platform/touches/TouchFixture.h"

namespace platform::touches_test {
namespace {

// A key at (100, 100, 40, 40) on screen, inside a row that is itself offset, so its touch area
// (the key grown by 70 points) runs from 30 to 210 on both axes in screen points.
class ControlTrackingTest : public TouchTest {
 protected:
  // The row's origin at 60 plus the key's at 40 puts the key at 100 on screen; leaving out either
  // offset would shift the borders that the cases probe.
  ControlTrackingTest() {
    row->setFrame(Rect(60, 60, 300, 200));
    root->addSubview(row);
    key = addButton(*row, Rect(40, 40, 40, 40));
    recordControlEvents(*key, log);
  }

  std::shared_ptr<View> row = std::make_shared<View>();
  std::shared_ptr<Button> key;
  std::vector<std::string> log;
};

TEST_F(ControlTrackingTest, SendsEventsForWhereTheFingerGoesAndHighlightsWhileInside) {
  // Crossing the border sends an exit or enter event once, while moves on one side send inside or
  // outside events. With the right border at 210, x = 205 is still inside and 215 is out; at the
  // top left, 31 is inside and 29 is out.
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> events;
    std::vector<bool> highlightedAfterEachStep;
  };
  const std::vector<Case> cases = {
      {"tap", {down(120, 120), up(120, 120)}, {"touchDown", "touchUpInside"}, {true, false}},
      {"slides off the key but stays within the slop",
       {down(120, 120), move(125, 122), move(205, 120), up(205, 120)},
       {"touchDown", "touchDragInside", "touchDragInside", "touchUpInside"},
       {true, true, true, false}},
      {"drags out and lifts outside",
       {down(120, 120), move(215, 120), up(215, 120)},
       {"touchDown", "touchDragExit", "touchUpOutside"},
       {true, false, false}},
      {"drags out, further out, back in and lifts inside",
       {down(120, 120), move(215, 120), move(300, 120), move(150, 120), move(130, 130),
        up(130, 130)},
       {"touchDown", "touchDragExit", "touchDragOutside", "touchDragEnter", "touchDragInside",
        "touchUpInside"},
       {true, false, false, true, true, false}},
      {"slop reaches 70 points to the top left too",
       {down(101, 101), move(31, 31), move(29, 101), up(29, 101)},
       {"touchDown", "touchDragInside", "touchDragExit", "touchUpOutside"},
       {true, true, false, false}},
      {"lifts far away without a move",
       {down(120, 120), up(120, 290)},
       {"touchDown", "touchUpOutside"},
       {true, false}},
      {"cancelled by the system",
       {down(120, 120), move(125, 120), cancel()},
       {"touchDown", "touchDragInside", "touchCancel"},
       {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    std::vector<bool> highlighted;
    // Steps are played one at a time so that the highlight can be read after each of them, not
    // just at the end.
    for (const Step& step : c.steps) {
      play({step});
      highlighted.push_back(key->isHighlighted());
    }
    EXPECT_EQ(log, c.events);
    EXPECT_EQ(highlighted, c.highlightedAfterEachStep);
    EXPECT_FALSE(key->isTracking());
    loop.advance(1);  // so the next case's touch is no repeat
  }
}

TEST_F(ControlTrackingTest, DisabledControlSendsNothing) {
  struct Case {
    std::string name;
    bool disableBeforeTouch;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"disabled before the touch", true, {}},
      {"disabled while the finger is down", false, {"touchDown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    loop.advance(1);
    key->setEnabled(!c.disableBeforeTouch);
    play({down(120, 120)});
    // In the second case this falls in the middle of a touch: the key sends nothing more, not even
    // a cancel, and loses its highlight.
    key->setEnabled(false);
    // Goes out of the area, back in and lifts inside, which would log an exit, an enter and an up
    // if the key were still tracking.
    play({move(215, 120), move(125, 120), up(125, 120)});
    EXPECT_EQ(log, c.events);
    EXPECT_FALSE(key->isHighlighted());

    // Enabled again, it works for the next touch.
    key->setEnabled(true);
    log.clear();
    // A complete tap here shows that the interrupted touch left no tracking behind.
    play({wait(1), down(120, 120), up(120, 120)});
    EXPECT_EQ(log, (std::vector<std::string>{"touchDown", "touchUpInside"}));
  }
}

}  // namespace
}  // namespace platform::touches_test
