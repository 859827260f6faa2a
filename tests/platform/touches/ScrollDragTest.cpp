/*
 * Plays finger paths over a horizontally scrolling strip of buttons and checks when a drag takes
 * the touch from the button under it. Steps go through the dispatcher to the cells and the strip;
 * the cells log their control events into one shared list, which is compared along with the
 * strip's offset and dragging flag. The list and the clock carry over between table rows, so each
 * row clears the one and moves the other on.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "platform/ui/views/ScrollView.h"
#include "tests/platform/touches/TouchFixture.h"

namespace platform::touches_test {
namespace {

// A strip at (20, 100, 200, 54) on screen scrolling 500 points of cells: cell i at x = 100 i in
// the content, 90 wide.
class ScrollDragTest : public TouchTest {
 protected:
  ScrollDragTest() {
    strip->setFrame(Rect(20, 100, 200, 54));
    strip->setContentSize(Size{500, 54});
    root->addSubview(strip);
    for (int i = 0; i < 5; ++i) {
      auto cell = addButton(*strip, Rect(100.0 * i, 0, 90, 54));
      recordControlEvents(*cell, events, "cell" + std::to_string(i) + ".");
    }
  }

  std::shared_ptr<ScrollView> strip = std::make_shared<ScrollView>();
  std::vector<std::string> events;
};

TEST_F(ScrollDragTest, FingerThatMovesFarEnoughScrollsInsteadOfTouchingTheCell) {
  struct Case {
    std::string name;
    double startOffset;
    std::vector<Step> steps;  // the last one lifts the finger
    std::vector<std::string> events;
    bool draggingBeforeLift;
    double endOffset;
  };
  // Content x is screen x minus the strip's 20 plus the offset: a finger at 200 with offset 50 is
  // at 230, in cell 2 (200 to 290). A drag from 60 to a lift at -10 scrolls the full 70, with no
  // threshold taken off. The offset stays between 0 and 500 - 200 = 300.
  const std::vector<Case> cases = {
      {"a small wobble is a tap",
       0,
       {down(60, 120), move(65, 123), up(65, 123)},
       {"cell0.touchDown", "cell0.touchDragInside", "cell0.touchUpInside"},
       false,
       0},
      {"exactly the threshold is still a tap",
       0,
       {down(60, 120), move(50, 120), up(50, 120)},
       {"cell0.touchDown", "cell0.touchDragInside", "cell0.touchUpInside"},
       false,
       0},
      {"the cell under the finger depends on the offset",
       100,
       {down(60, 120), up(60, 120)},
       {"cell1.touchDown", "cell1.touchUpInside"},
       false,
       100},
      {"dragging left scrolls the content with the finger",
       0,
       {down(60, 120), move(49, 120), move(0, 120), up(-10, 120)},
       {"cell0.touchDown", "cell0.touchCancel"},
       true,
       70},
      {"dragging right at the start stays at the start",
       0,
       {down(60, 120), move(120, 120), up(120, 120)},
       {"cell0.touchDown", "cell0.touchCancel"},
       true,
       0},
      {"dragging far left stops at the end of the content",
       50,
       {down(200, 120), move(-200, 120), up(-200, 120)},
       {"cell2.touchDown", "cell2.touchCancel"},
       true,
       300},
      {"a vertical drag takes the touch too, though nothing scrolls",
       0,
       {down(60, 110), move(60, 140), up(60, 140)},
       {"cell0.touchDown", "cell0.touchCancel"},
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    strip->setContentOffset(Point{c.startOffset, 0});
    // The dragging flag has to be read before the lift resets it, so the last step is played on
    // its own. A case needs at least one step.
    const std::vector<Step> untilLift(c.steps.begin(), c.steps.end() - 1);
    play(untilLift);
    EXPECT_EQ(strip->isDragging(), c.draggingBeforeLift);
    play({c.steps.back()});
    EXPECT_EQ(events, c.events);
    EXPECT_FALSE(strip->isDragging());
    EXPECT_EQ(strip->contentOffset(), (Point{c.endOffset, 0}));
    // Puts the next case's touch past the time in which a second touch on the same cell would add
    // touchDownRepeat.
    loop.advance(1);
  }
}

TEST_F(ScrollDragTest, DragEndsWhatRecognisersInsideTheStripWereWatching) {
  std::vector<std::string> presses;
  auto cell = strip->subviews().front();
  auto press = std::make_shared<LongPressGestureRecognizer>("press", stateLogger(presses, cell));
  press->setMinimumPressDuration(0.35);
  // The 30-point move must not fail the press by itself, so that it is the strip's drag that stops
  // it.
  press->setAllowableMovement(1000);
  cell->addGestureRecognizer(press);

  // The finger is down for 0.6 s, well past the 0.35 s press: a recogniser still watching would
  // have logged a "began".
  play({down(60, 120), wait(0.1), move(30, 120), wait(0.5), up(30, 120)});

  EXPECT_TRUE(presses.empty());
  EXPECT_EQ(events, (std::vector<std::string>{"cell0.touchDown", "cell0.touchCancel"}));
  EXPECT_EQ(press->state(), GestureRecognizer::State::possible);
}

}  // namespace
}  // namespace platform::touches_test
