/*
 * Drives a keyboard controller through its life in a host (load, appear, change field, lay out,
 * disappear) and checks what it leaves behind: the poll timer, captured clips, the current page
 * and the key views. Pasteboard changes reach the clip store through a poll that runs once on
 * appearing and then every two seconds, and lastChangeCount keeps a change from being captured
 * twice. Tests move time with loop().advance, so they state exactly which ticks have fired. Traits
 * and settings are set before the first host() call when the controller should start with them.
 */
#include <gtest/gtest.h>

#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using platform::KeyboardType;

class KeyboardControllerTest : public KeyboardFixture {};

TEST_F(KeyboardControllerTest, LoadingSetsTheInitialHeightAndBuildsTheChrome) {
  // Called for its effect: it creates the controller and the host around it, so the view loads
  // with a host attached.
  host();
  KeyboardViewController& keyboard = controller();
  keyboard.loadViewIfNeeded();
  ASSERT_TRUE(keyboard.heightConstraint);
  EXPECT_TRUE(keyboard.heightConstraint->isActive());
  // Default settings with full access: the computed height equals the initial one.
  EXPECT_EQ(keyboard.heightConstraint->constant(), 330);
  EXPECT_EQ(keyboard.titleLabel->text(), "");
  EXPECT_EQ(keyboard.noAccessLabel->text(),
            "Activează \"Full Access\" pentru tastatura Tandrel în Settings ca să vezi istoricul "
            "aici.");
  EXPECT_EQ(keyboard.noAccessLabel->numberOfLines(), 0);
  EXPECT_FALSE(keyboard.stripScroll->showsHorizontalScrollIndicator());
  EXPECT_EQ(keyboard.stripStack->superview(), keyboard.stripScroll);
  // Comparing the whole list also proves that the button has no second action for this event.
  EXPECT_EQ(keyboard.stripToggleButton->actionNames(platform::ControlEvents::touchUpInside),
            std::vector<std::string>{"stripToggleTapped"});
  EXPECT_EQ(keyboard.view().backgroundColor(), platform::Color::clear());
}

TEST_F(KeyboardControllerTest, AppearingTwiceLeavesOnePollTimerAndDisappearingStopsIt) {
  host().present();
  // A strong copy, so the old timer can still be asked whether it is valid after the controller
  // has replaced it.
  const std::shared_ptr<platform::Timer> first = controller().pollTimer;
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(first->interval(), 2.0);
  EXPECT_TRUE(first->repeats());

  // Called directly to get a second appearance with no disappearance between. The first timer must
  // be stopped here, or two would poll side by side.
  controller().viewWillAppear(false);
  EXPECT_FALSE(first->isValid());
  ASSERT_TRUE(controller().pollTimer);
  EXPECT_TRUE(controller().pollTimer->isValid());

  const std::shared_ptr<platform::Timer> second = controller().pollTimer;
  host().dismiss();
  EXPECT_FALSE(controller().pollTimer);
  EXPECT_FALSE(second->isValid());
}

TEST_F(KeyboardControllerTest, FirstAppearanceOffersWhatIsAlreadyOnThePasteboard) {
  ASSERT_TRUE(pasteboard().setString("copied before the keyboard came up"));
  // Time is not advanced after this, so the clip must be captured while appearing and not by the
  // first timer tick.
  host().present();
  const auto clips = clipStore().loadItems();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].text, "copied before the keyboard came up");
  EXPECT_EQ(controller().lastChangeCount, pasteboard().changeCount());
}

// Ticks fall at 2.0, 4.0 and so on after appearing. The first text is set at 2.0, is still missing
// at 3.9 and is captured at 4.0; the ten seconds that follow hold five more ticks, which add
// nothing.
TEST_F(KeyboardControllerTest, PollCapturesEachChangeOnceAndMarksUnusableChangesSeen) {
  host().present();
  loop().advance(2.0);
  EXPECT_TRUE(clipStore().loadItems().empty()) << "an unchanged count captures nothing";

  ASSERT_TRUE(pasteboard().setString("first"));
  loop().advance(1.9);
  EXPECT_TRUE(clipStore().loadItems().empty()) << "the tick is not due yet";
  loop().advance(0.1);
  EXPECT_EQ(clipStore().loadItems().size(), 1u);
  loop().advance(10.0);
  EXPECT_EQ(clipStore().loadItems().size(), 1u) << "a seen change is not captured again";

  // A duplicate of the newest clip is still marked seen.
  ASSERT_TRUE(pasteboard().setString("first"));
  loop().advance(2.0);
  EXPECT_EQ(clipStore().loadItems().size(), 1u);
  EXPECT_EQ(controller().lastChangeCount, pasteboard().changeCount());
}

TEST_F(KeyboardControllerTest, WithoutFullAccessNothingIsCapturedAndTheHintShows) {
  // Set before host() is first called, since the host receives the traits when it is created.
  traits().hasFullAccess = false;
  ASSERT_TRUE(pasteboard().setString("secret"));
  host().present();
  loop().advance(6.0);
  EXPECT_TRUE(clipStore().loadItems().empty());
  EXPECT_FALSE(controller().noAccessLabel->isHidden());
  EXPECT_TRUE(controller().stripScroll->isHidden());
  // Still the starting value: without access the change is not even marked as seen.
  EXPECT_EQ(controller().lastChangeCount, -1);
  ASSERT_TRUE(controller().pollTimer) << "the timer runs; its ticks do nothing";
}

// Polling depends on full access, not on the strip being visible. The hint stays hidden as well,
// because here a setting hides the strip and access is not lacking.
TEST_F(KeyboardControllerTest, HiddenStripStillPollsWithFullAccess) {
  ASSERT_TRUE(settings().setBool("kb_showClipStrip", false));
  host().present();
  EXPECT_TRUE(controller().stripScroll->isHidden());
  EXPECT_TRUE(controller().noAccessLabel->isHidden());
  ASSERT_TRUE(pasteboard().setString("kept"));
  loop().advance(2.0);
  EXPECT_EQ(clipStore().loadItems().size(), 1u);
}

TEST_F(KeyboardControllerTest, NextAppearancePollsAtOnceAfterADisappearance) {
  host().present();
  host().dismiss();
  ASSERT_TRUE(pasteboard().setString("copied while hidden"));
  // Long enough for five ticks had the timer survived the dismissal.
  loop().advance(10.0);
  EXPECT_TRUE(clipStore().loadItems().empty());
  host().present();
  EXPECT_EQ(clipStore().loadItems().size(), 1u);
}

TEST_F(KeyboardControllerTest, ATickAfterTheControllerIsGoneDoesNothing) {
  host().present();
  // Held weakly so that the test itself does not keep the timer alive.
  const std::weak_ptr<platform::Timer> timer = controller().pollTimer;
  dropKeyboard();
  ASSERT_TRUE(pasteboard().setString("after"));
  loop().advance(4.0);
  EXPECT_TRUE(clipStore().loadItems().empty());
  // The timer may be freed or merely stopped. The expired check comes first because lock() would
  // return null for a freed one.
  EXPECT_TRUE(timer.expired() || !timer.lock()->isValid());
}

// Page moves by the focused field's keyboard type: (page before, flag before, type) -> after.
TEST_F(KeyboardControllerTest, KeyboardTypeMovesThePageByTheTable) {
  struct Case {
    KeyboardPage page;
    bool autoSwitched;
    // A raw integer, so that rows can hold values outside the named types; nullopt is a field that
    // reports none.
    std::optional<std::int64_t> type;
    KeyboardPage expectedPage;
    bool expectedAutoSwitched;
  };
  // Types 4, 5, 8 and 11 move to the numbers page and raise the flag. The other reported types go
  // back to letters only if the flag was up, and lower it, so a page the user picked stays.
  const Case cases[] = {
      {KeyboardPage::letters, false, 4, KeyboardPage::numbers, true},
      {KeyboardPage::symbols, false, 5, KeyboardPage::numbers, true},
      {KeyboardPage::letters, false, 8, KeyboardPage::numbers, true},
      {KeyboardPage::letters, false, 11, KeyboardPage::numbers, true},
      {KeyboardPage::numbers, true, 0, KeyboardPage::letters, false},
      {KeyboardPage::numbers, true, 7, KeyboardPage::letters, false},
      {KeyboardPage::symbols, true, 3, KeyboardPage::letters, false},
      {KeyboardPage::numbers, false, 0, KeyboardPage::numbers, false},
      {KeyboardPage::symbols, false, 1, KeyboardPage::symbols, false},
      {KeyboardPage::letters, false, 2, KeyboardPage::letters, false},
      // Types outside the known range are never numeric.
      {KeyboardPage::letters, false, 0x930, KeyboardPage::letters, false},
      {KeyboardPage::letters, false, -4, KeyboardPage::letters, false},
      {KeyboardPage::numbers, true, 99, KeyboardPage::letters, false},
      // A field that reports no type leaves everything alone.
      {KeyboardPage::numbers, true, std::nullopt, KeyboardPage::numbers, true},
      {KeyboardPage::symbols, false, std::nullopt, KeyboardPage::symbols, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type ? std::to_string(*c.type) : "not reported");
    host().field().setKeyboardType(
        c.type ? std::optional<KeyboardType>(static_cast<KeyboardType>(*c.type)) : std::nullopt);
    // Page and flag are both overwritten for each row, so no row inherits them from the one
    // before.
    controller().currentPage = c.page;
    controller().autoSwitchedToNumbersPage = c.autoSwitched;
    controller().applyKeyboardType(false);
    EXPECT_EQ(controller().currentPage, c.expectedPage);
    EXPECT_EQ(controller().autoSwitchedToNumbersPage, c.expectedAutoSwitched);
    // The type is remembered even when the page stays put, and a missing type clears the
    // remembered one.
    EXPECT_EQ(controller().lastKeyboardType.has_value(), c.type.has_value());
  }
}

TEST_F(KeyboardControllerTest, FieldChangesRebuildOnlyWhenTheTypeChanges) {
  host().present();
  // The identity of the first row shows whether the keys were rebuilt. Holding the pointer keeps
  // the old row alive, so a new row cannot reuse its address.
  const auto firstRow = controller().keysContainer->arrangedSubviews().front();

  host().focusField(KeyboardType::defaultType);
  EXPECT_EQ(controller().keysContainer->arrangedSubviews().front(), firstRow)
      << "the same keyboard type keeps the keys";

  host().focusField(KeyboardType::numberPad);
  EXPECT_EQ(controller().currentPage, KeyboardPage::numbers);
  EXPECT_NE(controller().keysContainer->arrangedSubviews().front(), firstRow);
  EXPECT_EQ(rowLabels().front(), "1 2 3 4 5 6 7 8 9 0");

  // The number pad raised the flag, so this non-numeric field returns to letters.
  host().focusField(KeyboardType::emailAddress);
  EXPECT_EQ(controller().currentPage, KeyboardPage::letters);

  // The user's own page choice survives a move to another non-numeric field.
  host().focusField(KeyboardType::phonePad);
  controller().autoSwitchedToNumbersPage = false;  // as the page keys leave it
  host().focusField(KeyboardType::url);
  EXPECT_EQ(controller().currentPage, KeyboardPage::numbers);

  const auto rowBefore = controller().keysContainer->arrangedSubviews().front();
  host().focusField(std::nullopt);
  EXPECT_FALSE(controller().lastKeyboardType.has_value());
  EXPECT_NE(controller().keysContainer->arrangedSubviews().front(), rowBefore)
      << "losing the type is a change too";
  const auto rowAfter = controller().keysContainer->arrangedSubviews().front();
  // No type after no type is not a change, so the rows stay.
  host().focusField(std::nullopt);
  EXPECT_EQ(controller().keysContainer->arrangedSubviews().front(), rowAfter);
}

TEST_F(KeyboardControllerTest, GlobeKeyFollowsTheSwitchKeyNeedAfterEachLayout) {
  traits().needsInputModeSwitchKey = false;
  host().present();
  ASSERT_TRUE(controller().globeButton);
  EXPECT_TRUE(controller().globeButton->isHidden());

  // The host exists by now, so the trait is changed on the host, and the globe key is checked
  // after the next layout.
  host().traits().needsInputModeSwitchKey = true;
  host().layout();
  EXPECT_FALSE(controller().globeButton->isHidden());
}

TEST_F(KeyboardControllerTest, DisappearingStopsDeleteRepeatAndClosesThePopup) {
  host().present();
  // Put in place directly, with an empty callback, because only its being stopped matters here.
  controller().deleteRepeatTimer =
      platform::Timer::scheduled(loop(), 0.08, true, [](platform::Timer&) {});
  const auto repeat = controller().deleteRepeatTimer;
  controller().diacriticPopup = std::make_shared<platform::View>();
  controller().view().addSubview(controller().diacriticPopup);
  // Held weakly to prove that nobody keeps the popup. Clearing the controller's field alone would
  // not do, as the parent view would still own it as a subview.
  const std::weak_ptr<platform::View> popup = controller().diacriticPopup;

  host().dismiss();
  EXPECT_FALSE(repeat->isValid());
  EXPECT_FALSE(controller().deleteRepeatTimer);
  EXPECT_FALSE(controller().diacriticPopup);
  EXPECT_TRUE(popup.expired());
}

}  // namespace
}  // namespace keyboard
