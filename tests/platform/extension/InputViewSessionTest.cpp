// The keyboard side of the channel, in-process: messages in, a controller driven, messages out.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/extension/Channel.h"
#include "platform/extension/InputViewSession.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/input/ImpactFeedbackGenerator.h"
#include "platform/ui/views/Button.h"
#include "tests/platform/extension/SocketPair.h"

namespace platform {
namespace {

// One key that types "a" with a haptic, and one that asks for the next keyboard.
class TwoKeyController : public InputViewController {
 public:
  std::shared_ptr<Button> typeKey = Button::systemButton();
  std::shared_ptr<Button> nextKey = Button::systemButton();
  std::vector<std::string> appearances;
  // Looked at on each layout, so a test can make a keyboard that is already up start failing, and
  // later let it recover.
  bool failLayout = false;

  void viewDidLoad() override {
    view().heightAnchor().constraintEqualToConstant(100)->setActive(true);
    view().setBackgroundColor(Color(1, 0, 0));
    typeKey->setFrame(Rect(0, 0, 50, 50));
    typeKey->setTitle("a");
    // This key acts when the finger lands and the other one when it lifts inside, so the two
    // phases of a touch are both exercised.
    typeKey->addTarget(
        "type",
        [this](Control&) {
          ImpactFeedbackGenerator(ImpactFeedbackStyle::rigid).impactOccurred();
          // Inserting and then deleting in one handler gives two document messages from a single
          // touch, which shows whether their order is kept.
          textDocumentProxy().insertText("a");
          textDocumentProxy().deleteBackward();
        },
        ControlEvents::touchDown);
    nextKey->setFrame(Rect(60, 0, 50, 50));
    nextKey->addTarget(
        "next", [this](Control&) { advanceToNextInputMode(); }, ControlEvents::touchUpInside);
    view().addSubview(typeKey);
    view().addSubview(nextKey);
  }
  void viewWillLayoutSubviews() override {
    if (failLayout) throw std::runtime_error("no room for the keys");
  }
  void viewWillAppear(bool) override {
    // Records what the controller can see at the moment it appears: the number as text, such as
    // "7", or "none" when the device gave no keyboard type. One entry is added per appearance.
    appearances.push_back(textDocumentProxy().respondsToKeyboardType()
                              ? std::to_string(static_cast<int>(textDocumentProxy().keyboardType()))
                              : "none");
  }
};

class InputViewSessionTest : public ::testing::Test {
 protected:
  // The factory returns the fixture's own controller, so a test can change it or look into it
  // while the session drives it.
  InputViewSessionTest()
      : loop_(clock_),
        keyboardEnd_(pair_.releaseFirst(), testing_support::systemChannel()),
        deviceEnd_(pair_.releaseSecond(), testing_support::systemChannel()),
        session_([this] { return controller_; }) {
    RunLoop::setMain(&loop_);
  }
  // The destructor's body runs before the members are destroyed, so the main loop is cleared while
  // `loop_` still exists and no dangling pointer stays behind for the next test.
  ~InputViewSessionTest() override { RunLoop::setMain(nullptr); }

  // Incoming messages skip the socket and go straight to the session; what it sends back does
  // travel through the pair to `deviceEnd_`.
  void send(Message message) { session_.receive(message, keyboardEnd_); }
  // Everything the keyboard has sent so far.
  std::vector<Message> sent() {
    // Reads without waiting until a receive brings no message. What is read is used up, so a
    // second call returns only what was sent since the first.
    std::vector<Message> messages;
    for (;;) {
      ReceiveResult result = deviceEnd_.receive(0.0);
      if (!result.hasMessage()) return messages;
      messages.push_back(std::move(result.message));
    }
  }
  static Message touch(const char* phase, double x, double y) {
    return Message("touch", {{"phase", phase}, {"finger", 1}, {"x", x}, {"y", y}});
  }

  // The order of these members matters: the loop is built on the clock, the channels take their
  // descriptors from the pair, and the controller is there before the session whose factory hands
  // it out.
  ManualClock clock_;
  RunLoop loop_;
  testing_support::SocketPair pair_;
  Channel keyboardEnd_;
  Channel deviceEnd_;
  std::shared_ptr<TwoKeyController> controller_ = std::make_shared<TwoKeyController>();
  InputViewSession session_;
};

TEST_F(InputViewSessionTest, WhatTheKeyboardDoesComesUpAsItHappens) {
  send(Message("present", {{"keyboardType", 7}}));
  // The point (25, 25) lies in the typing key, which covers x from 0 to 50, and (85, 25) in the
  // next key, from 60 to 110. The first touch gives three messages when it begins, the second
  // gives one when it ends.
  send(touch("began", 25, 25));
  send(touch("ended", 25, 25));
  send(touch("began", 85, 25));
  send(touch("ended", 85, 25));
  const std::vector<Message> messages = sent();
  std::vector<std::string> types;
  for (const Message& m : messages) types.emplace_back(m.type());
  EXPECT_EQ(types, (std::vector<std::string>{"haptic", "insertText", "deleteBackward",
                                             "advanceToNextInputMode"}));
  EXPECT_EQ(messages[0].header()["style"], "rigid");
  EXPECT_EQ(messages[0].header()["event"], "impact");
  EXPECT_EQ(messages[1].header()["text"], "a");
  EXPECT_EQ(controller_->appearances, std::vector<std::string>{"7"});
}

// A keyboard that changes its view by itself (a timer here) says so once, so a device that shows
// it draws on change rather than on a timer of its own; what the device did itself, or was told
// of, it draws anyway and is not told again.
TEST_F(InputViewSessionTest, AViewThatChangesByItselfIsAnnouncedOnce) {
  const auto typesSent = [this] {
    std::vector<std::string> types;
    for (const Message& m : sent()) types.emplace_back(m.type());
    return types;
  };
  // Presenting sends nothing back, so the render's reply stands alone. It also leaves the device
  // with a current picture, from which the later change departs.
  send(Message("present"));
  send(Message("render", {{"id", 1}, {"scale", 1}}));
  ASSERT_EQ(typesSent(), std::vector<std::string>{"rendered"});

  // Nothing changes: the loop waking for a timer says nothing.
  const auto idle = Timer::scheduled(loop_, 1, false, [](Timer&) {});
  // Moving the clock by 2 passes the timer due at 1, so the loop does wake within this step.
  loop_.advance(2);
  EXPECT_TRUE(typesSent().empty());

  const auto retitle = Timer::scheduled(loop_, 1, false, [this](Timer&) {
    controller_->typeKey->setTitle("b");
  });
  loop_.advance(2);
  EXPECT_EQ(typesSent(), std::vector<std::string>{"viewChanged"});
  // Told once, not again until it changes again.
  const auto again = Timer::scheduled(loop_, 1, false, [](Timer&) {});
  loop_.advance(2);
  EXPECT_TRUE(typesSent().empty());

  // A touch is the device's own doing, and its events are heard: no announcement follows it.
  loop_.post([this] {
    // Sent from inside the loop, as the retitling above was, so that the silence afterwards comes
    // from the touch being the device's own and not from the loop standing still.
    send(touch("began", 25, 25));
    send(touch("ended", 25, 25));
  });
  loop_.advance(0.1);
  EXPECT_EQ(typesSent(), (std::vector<std::string>{"haptic", "insertText", "deleteBackward"}));
}

TEST_F(InputViewSessionTest, TraitsFieldsAndRequests) {
  send(Message("inputTraits", {{"hasFullAccess", false}, {"width", 200}, {"appearance", "dark"}}));
  send(Message("present"));
  EXPECT_FALSE(controller_->hasFullAccess());
  EXPECT_EQ(controller_->appearances, std::vector<std::string>{"none"});

  send(Message("render", {{"id", 4}, {"scale", 2}}));
  auto replies = sent();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].type(), "rendered");
  EXPECT_EQ(replies[0].replyTo(), 4);
  const auto image = Image::fromData(replies[0].attachment());
  ASSERT_TRUE(image);
  // The width of 200 from the traits and the height of 100 from the controller's constraint, each
  // times the scale of 2, give 400 by 200 pixels.
  EXPECT_EQ(image->pixelWidth(), 400);
  EXPECT_EQ(image->pixelHeight(), 200);

  send(Message("tree", {{"id", 5}}));
  replies = sent();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].replyTo(), 5);
  EXPECT_EQ(replies[0].header()["height"], 100);
  EXPECT_EQ(replies[0].header()["tree"]["frame"]["width"], 200);
  // Full red, no green or blue, and full opacity as the last pair of digits.
  EXPECT_EQ(replies[0].header()["tree"]["backgroundColor"], "#FF0000FF");

  // A bad scale is answered with an error, unknown messages are ignored.
  send(Message("render", {{"id", 6}, {"scale", -1}}));
  send(Message("somethingNewer", {{"id", 7}}));
  replies = sent();
  // Two messages went in and one reply comes out: the unknown type gets no answer even though it
  // carries an id.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].type(), "error");
  EXPECT_EQ(replies[0].replyTo(), 6);

  send(Message("dismiss"));
  send(Message("present", {{"keyboardType", "not a number"}}));
  // Presenting again after a dismissal adds a second appearance, and a keyboard type that is not a
  // number counts as not given.
  EXPECT_EQ(controller_->appearances, (std::vector<std::string>{"none", "none"}));
}

TEST_F(InputViewSessionTest, ARequestThatFailsIsAnsweredAndTheKeyboardStaysUp) {
  send(Message("present"));
  // Set after presenting, so the keyboard comes up normally and the exception first appears while
  // a request is being answered.
  controller_->failLayout = true;
  send(Message("tree", {{"id", 1}}));
  send(Message("render", {{"id", 2}, {"scale", 1}}));
  auto replies = sent();
  ASSERT_EQ(replies.size(), 2u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].type(), "error");
    // Replies come in the order asked, so the first, at index 0, answers id 1 and the second
    // answers id 2.
    EXPECT_EQ(replies[i].replyTo(), static_cast<std::int64_t>(i + 1));
    EXPECT_NE(replies[i].header().value("reason", "").find("no room for the keys"),
              std::string::npos);
  }

  controller_->failLayout = false;
  send(Message("tree", {{"id", 3}}));
  replies = sent();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].type(), "tree");
}

TEST_F(InputViewSessionTest, TheTreeHoldsViewsOfAnyFiniteSize) {
  send(Message("present"));
  // 1e303 is finite but close to the largest double, about 1.8e308, so multiplying it by a million
  // on the way would give infinity, which the JSON library writes as null. The values must come
  // back unchanged.
  controller_->typeKey->setCornerRadius(1e303);
  controller_->nextKey->setFrame(Rect(1e303, 0, 1e303, 50));
  send(Message("tree", {{"id", 1}}));
  const auto replies = sent();
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].type(), "tree");
  const nlohmann::json& tree = replies[0].header()["tree"];
  EXPECT_EQ(tree["children"][0]["cornerRadius"], 1e303);
  EXPECT_EQ(tree["children"][1]["frame"]["x"], 1e303);
}

}  // namespace
}  // namespace platform
