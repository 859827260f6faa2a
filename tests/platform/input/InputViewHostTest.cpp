/*
 * Exercises the host that stands in for the system around an input view controller, then the text
 * field proxy and keyboard type names on their own. The host tests share a fixture that makes its
 * run loop the main one and owns a controller whose callbacks go into one list. Tests that call a
 * host's methods after presenting it clear that list where only the later steps matter. The proxy
 * tests need no fixture, since they call a field directly and compare its text, its kept calls and
 * what its observer heard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/input/InputViewHost.h"
#include "platform/ui/views/Button.h"

namespace platform {
namespace {

// Writes down every callback it gets, and puts one button in its view.
class RecordingController : public InputViewController {
 public:
  std::vector<std::string> calls;
  std::shared_ptr<Button> button = Button::systemButton();

  // The constant height of 250 is what the frame test reads back. The button covers x from 10 to
  // 60 and y from 10 to 50, so a touch at (200, 200) misses it while still being within the view's
  // height.
  void viewDidLoad() override {
    calls.push_back("viewDidLoad");
    view().heightAnchor().constraintEqualToConstant(250)->setActive(true);
    button->setFrame(Rect(10, 10, 50, 40));
    // The handler holds a plain pointer to the controller. The controller owns the button, so a
    // shared pointer here would form a cycle that keeps both alive.
    button->addTarget(
        "pressed", [this](Control&) { calls.push_back("pressed"); }, ControlEvents::touchUpInside);
    view().addSubview(button);
  }
  void viewWillAppear(bool) override { calls.push_back("viewWillAppear"); }
  void viewDidAppear(bool) override { calls.push_back("viewDidAppear"); }
  void viewWillDisappear(bool) override { calls.push_back("viewWillDisappear"); }
  void viewDidDisappear(bool) override { calls.push_back("viewDidDisappear"); }
  void viewWillLayoutSubviews() override { calls.push_back("viewWillLayoutSubviews"); }
  void viewDidLayoutSubviews() override { calls.push_back("viewDidLayoutSubviews"); }
  void textWillChange() override { calls.push_back("textWillChange"); }
  void textDidChange() override { calls.push_back("textDidChange"); }
};

// googletest builds a new fixture for each test, so every test starts with an empty call list and
// a view that has not been loaded.
class InputViewHostTest : public ::testing::Test {
 protected:
  InputViewHostTest() : loop_(clock_) { RunLoop::setMain(&loop_); }
  // The destructor body runs before the members are destroyed, so the main loop pointer is cleared
  // while the loop still exists.
  ~InputViewHostTest() override { RunLoop::setMain(nullptr); }

  // The clock must stay declared before the loop, because members are initialized in declaration
  // order and the loop is constructed from it.
  ManualClock clock_;
  RunLoop loop_;
  std::shared_ptr<RecordingController> controller_ = std::make_shared<RecordingController>();
};

TEST_F(InputViewHostTest, CallbacksComeInThePhonesOrder) {
  InputViewHost host(controller_, InputViewHost::Traits{});
  host.present();
  EXPECT_EQ(controller_->calls,
            (std::vector<std::string>{"viewDidLoad", "viewWillAppear", "viewWillLayoutSubviews",
                                      "viewDidLayoutSubviews", "viewDidAppear"}));
  // From here the list covers two callbacks for dismissal, four for the second presentation and
  // four for the focus change. The absence of a second "viewDidLoad" is part of what is checked.
  controller_->calls.clear();
  host.dismiss();
  host.present();
  host.focusField(KeyboardType::url);
  EXPECT_EQ(controller_->calls,
            (std::vector<std::string>{"viewWillDisappear", "viewDidDisappear", "viewWillAppear",
                                      "viewWillLayoutSubviews", "viewDidLayoutSubviews",
                                      "viewDidAppear", "textWillChange", "textDidChange",
                                      "viewWillLayoutSubviews", "viewDidLayoutSubviews"}))
      << "the view loads once";
}

TEST_F(InputViewHostTest, TheViewIsAsWideAsTheScreenAndAsTallAsItsConstraint) {
  InputViewHost host(controller_, InputViewHost::Traits{true, true, 375, Appearance::dark});
  host.present();
  EXPECT_EQ(controller_->view().frame(), Rect(0, 0, 375, 250));
  // Only the width changes between the two layouts. The height stays at 250 because it comes from
  // the controller's constraint, not from the traits.
  host.traits().width = 414;
  host.layout();
  EXPECT_EQ(controller_->view().frame(), Rect(0, 0, 414, 250));
}

TEST_F(InputViewHostTest, TouchesReachTheKeysInViewCoordinates) {
  InputViewHost host(controller_, InputViewHost::Traits{});
  host.present();
  // Drops the callbacks from presenting, which also end in a layout pass, so the last entry
  // checked below can only come from the tap.
  controller_->calls.clear();
  host.tap(*controller_->button);
  EXPECT_EQ(std::count(controller_->calls.begin(), controller_->calls.end(), "pressed"), 1);
  EXPECT_EQ(controller_->calls.back(), "viewDidLayoutSubviews") << "a layout pass follows a touch";
  controller_->calls.clear();
  host.touchDown(1, Point{200, 200});
  host.touchUp(1, Point{200, 200});
  EXPECT_EQ(std::count(controller_->calls.begin(), controller_->calls.end(), "pressed"), 0);
}

TEST_F(InputViewHostTest, ItAnswersForTheSystemAndReportsWhatTheKeyboardDoes) {
  InputViewHost host(controller_, InputViewHost::Traits{false, false, 390, Appearance::light});
  EXPECT_FALSE(controller_->hasFullAccess());
  EXPECT_FALSE(controller_->needsInputModeSwitchKey());
  // A controller without a host also answers false for full access, so this switch to true is what
  // shows that the answer comes from the host's traits.
  host.traits().hasFullAccess = true;
  EXPECT_TRUE(controller_->hasFullAccess()) << "asked afresh each time";

  std::vector<std::string> seen;
  host.setObserver({[&](const InputViewHost::Haptic& h) {
                      seen.push_back(h.kind == InputViewHost::Haptic::Kind::impact ? "impact"
                                                                                   : "prepare");
                    },
                    [&] { seen.push_back("next keyboard"); }});
  // The generator is never given the host, yet its events must arrive there, in the same sequence
  // as the keyboard switch.
  ImpactFeedbackGenerator generator(ImpactFeedbackStyle::soft);
  generator.prepare();
  generator.impactOccurred();
  controller_->advanceToNextInputMode();
  EXPECT_EQ(seen, (std::vector<std::string>{"prepare", "impact", "next keyboard"}));
  EXPECT_EQ(host.inputModeSwitches(), 1);
  // A fatal check, because the next line reads index 1, the impact that follows the prepare at
  // index 0.
  ASSERT_EQ(host.haptics().size(), 2u);
  EXPECT_EQ(host.haptics()[1].style, ImpactFeedbackStyle::soft);
}

TEST_F(InputViewHostTest, HapticsNotRememberedStillReachTheObserver) {
  InputViewHost host(controller_, InputViewHost::Traits{});
  ImpactFeedbackGenerator generator(ImpactFeedbackStyle::rigid);
  // Leaves something in the kept list, so that finding it empty later proves that turning
  // remembering off clears it.
  generator.impactOccurred();
  ASSERT_FALSE(host.haptics().empty());
  std::vector<InputViewHost::Haptic> seen;
  host.setObserver({[&](const InputViewHost::Haptic& h) { seen.push_back(h); }, {}});
  host.setRemembersHaptics(false);
  EXPECT_TRUE(host.haptics().empty()) << "what was kept is let go";
  // Each round sends two events, so 500 rounds give the observer 1000, starting with a prepare and
  // ending with an impact.
  for (int i = 0; i < 500; ++i) {
    generator.prepare();
    generator.impactOccurred();
  }
  EXPECT_TRUE(host.haptics().empty());
  ASSERT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen.front(), (InputViewHost::Haptic{InputViewHost::Haptic::Kind::prepared,
                                                 ImpactFeedbackStyle::rigid}));
  EXPECT_EQ(seen.back(), (InputViewHost::Haptic{InputViewHost::Haptic::Kind::impact,
                                                ImpactFeedbackStyle::rigid}));
}

TEST_F(InputViewHostTest, WithoutAHostTheControllerIsInert) {
  EXPECT_FALSE(controller_->hasFullAccess());
  EXPECT_TRUE(controller_->needsInputModeSwitchKey());
  EXPECT_FALSE(controller_->textDocumentProxy().respondsToKeyboardType());
  // Without a host these two calls have nowhere to go, and the test passes only if they return
  // normally.
  controller_->textDocumentProxy().insertText("lost");
  controller_->advanceToNextInputMode();
  {
    // The inner block ends the host's life before the last checks. Default traits grant full
    // access, so the answer goes from false to true and back to false.
    InputViewHost host(controller_, InputViewHost::Traits{});
    EXPECT_TRUE(controller_->hasFullAccess());
  }
  EXPECT_FALSE(controller_->hasFullAccess()) << "a host detaches when it goes";
  ImpactFeedbackGenerator().impactOccurred();  // no observer left: nothing happens
}

TEST(TextFieldProxyTest, DeleteTakesOneUserPerceivedCharacter) {
  // One delete may remove several code points: a letter with its combining accent, an emoji with
  // its skin tone, the two regional indicators of a flag, or a carriage return with its line feed.
  // Empty text stays empty, and a stray byte that is not valid UTF-8 goes alone, leaving "ok".
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "ab"},
      {"", ""},
      {"e\u0301", ""},
      {"x\U0001F44D\U0001F3FD", "x"},
      {"\U0001F1F7\U0001F1F4", ""},
      {"ăș", "ă"},
      {"a\r\n", "a"},
      {"ok\xff", "ok"},
  };
  for (const auto& [before, after] : cases) {
    // Names the input in any failure from this round of the loop.
    SCOPED_TRACE(before);
    TextFieldProxy field;
    field.setText(before);
    field.deleteBackward();
    EXPECT_EQ(field.text(), after);
  }
}

TEST(TextFieldProxyTest, CallsAreKeptInOrderAndTheTypeMayBeUnreported) {
  // Built with no keyboard type, the field reports none until one is set further down.
  TextFieldProxy field(std::nullopt);
  EXPECT_FALSE(field.respondsToKeyboardType());
  std::vector<TextFieldProxy::Call> observed;
  field.setCallObserver([&](const TextFieldProxy::Call& call) { observed.push_back(call); });
  field.insertText("ab");
  field.deleteBackward();
  field.insertText("\n");
  // "ab" loses its "b" to the delete, then gains the line break.
  EXPECT_EQ(field.text(), "a\n");
  EXPECT_EQ(observed, field.calls());
  ASSERT_EQ(field.calls().size(), 3u);
  EXPECT_EQ(field.calls()[1].kind, TextFieldProxy::Call::Kind::deleteBackward);
  // A number cast to the enum must come back unchanged, and setting it must leave the text alone.
  field.setKeyboardType(static_cast<KeyboardType>(42));
  EXPECT_TRUE(field.respondsToKeyboardType());
  EXPECT_EQ(static_cast<int>(field.keyboardType()), 42);

  EXPECT_EQ(field.text(), "a\n");
}

// A host that forwards each call elsewhere keeps none of them: the observer hears of every one,
// in order, and nothing grows with the typing; what was kept before is let go.
TEST(TextFieldProxyTest, NotRememberingStillTellsTheObserverAndKeepsNothing) {
  TextFieldProxy field;
  field.insertText("kept before");
  std::vector<TextFieldProxy::Call> observed;
  // Attached after the first insertion, so the observer's record starts with the first "x" rather
  // than "kept before".
  field.setCallObserver([&](const TextFieldProxy::Call& call) { observed.push_back(call); });
  field.setRemembers(false);
  EXPECT_TRUE(field.calls().empty());
  EXPECT_EQ(field.text(), "");
  for (int i = 0; i < 1000; ++i) field.insertText("x");
  // The field's text is empty by now, yet the delete is still reported, making 1000 insertions
  // plus one delete.
  field.deleteBackward();
  EXPECT_TRUE(field.calls().empty());
  EXPECT_EQ(field.text(), "");
  ASSERT_EQ(observed.size(), 1001u);
  EXPECT_EQ(observed.front(), (TextFieldProxy::Call{TextFieldProxy::Call::Kind::insertText, "x"}));
  EXPECT_EQ(observed.back().kind, TextFieldProxy::Call::Kind::deleteBackward);

  field.setRemembers(true);
  field.insertText("ab");
  EXPECT_EQ(field.text(), "ab") << "remembering again starts from what comes next";
  EXPECT_EQ(field.calls().size(), 1u);
}

TEST(KeyboardTypeTest, NamesAndRawNumbers) {
  EXPECT_EQ(keyboardTypeFromName("emailAddress"), KeyboardType::emailAddress);
  EXPECT_EQ(keyboardTypeFromName("default"), KeyboardType::defaultType);
  // A raw number is accepted even where the type has a name, and negative numbers are accepted
  // too.
  EXPECT_EQ(keyboardTypeFromName("11"), KeyboardType::asciiCapableNumberPad);
  EXPECT_EQ(keyboardTypeFromName("-3"), static_cast<KeyboardType>(-3));
  // The whole string must be a known name or an integer that fits: empty text, an unknown name,
  // trailing letters, spaces on either side and a number too large are each refused.
  for (const char* bad : {"", "Email", "12abc", " 4", "4 ", "99999999999999999999"}) {
    EXPECT_FALSE(keyboardTypeFromName(bad)) << bad;
  }
  EXPECT_EQ(keyboardTypeName(KeyboardType::webSearch), "webSearch");
  // A value with no name is written as its decimal number, a form that the parser above also
  // reads.
  EXPECT_EQ(keyboardTypeName(static_cast<KeyboardType>(77)), "77");
}

}  // namespace
}  // namespace platform
