#include "TandrelKeyboard/KeyboardViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipboardStore.h"
#include "store/PasteboardCapture.h"

namespace keyboard {

using platform::Color;
using platform::LayoutAxis;
using platform::LayoutConstraint;

namespace {

constexpr double kInitialHeight = 330;
constexpr double kPollInterval = 2.0;
constexpr double kStripHeight = 54;
constexpr double kStripToggleWidth = 26;
// Keyboard types whose fields want digits: number pad, phone pad, decimal pad, ASCII number pad.
constexpr std::uint32_t kNumericTypesMask = 0x930;

constexpr const char* kNoAccessText =
    "Activează \"Full Access\" pentru tastatura Tandrel în Settings ca să vezi istoricul aici.";

}  // namespace

// Only creates the views. Callbacks that need weakSelf are wired later, in buildChrome, because
// shared_from_this does not work until a shared_ptr owns the controller.
KeyboardViewController::KeyboardViewController()
    : noAccessLabel(std::make_shared<platform::Label>()),
      titleLabel(std::make_shared<platform::Label>()),
      stripToggleButton(platform::Button::systemButton()),
      stripScroll(std::make_shared<platform::ScrollView>()),
      stripStack(std::make_shared<platform::StackView>()),
      keysContainer(std::make_shared<platform::StackView>()) {}

KeyboardViewController::~KeyboardViewController() = default;

// The shared_ptr made here is temporary, so the caller keeps nothing alive. The controller must
// already be owned by a shared_ptr, or shared_from_this throws.
std::weak_ptr<KeyboardViewController> KeyboardViewController::weakSelf() {
  return std::static_pointer_cast<KeyboardViewController>(shared_from_this());
}

// An empty result means the proxy does not report a keyboard type, which callers treat as
// different from any reported type.
std::optional<platform::KeyboardType> KeyboardViewController::readKeyboardType() {
  platform::TextDocumentProxy& proxy = textDocumentProxy();
  if (!proxy.respondsToKeyboardType()) return std::nullopt;
  return proxy.keyboardType();
}

void KeyboardViewController::viewDidLoad() {
  InputViewController::viewDidLoad();
  // Holds until loadSettings, which sets the stored color or goes back to clear when none parses.
  view().setBackgroundColor(Color::clear());
  heightConstraint = view().heightAnchor().constraintEqualToConstant(kInitialHeight);
  heightConstraint->setActive(true);
  buildChrome();
  loadSettings();
  rebuildKeys();
}

void KeyboardViewController::viewWillAppear(bool animated) {
  InputViewController::viewWillAppear(animated);
  // Stored settings may have changed while the keyboard was away. This also sets shiftState afresh
  // from kb_autoCapitalize, so a locked shift does not survive a new appearance. It must precede
  // refreshStripVisibility, which uses showClipStrip, and the page must be settled by
  // applyKeyboardType before the keys are rebuilt.
  loadSettings();
  applyKeyboardType(false);
  refreshStripVisibility();
  rebuildKeys();
  // A second appearance without a disappearance between them would otherwise leave two timers
  // polling.
  if (pollTimer) pollTimer->invalidate();
  pollTimer = platform::Timer::scheduled<KeyboardViewController>(
      platform::RunLoop::main(), kPollInterval, true, weakSelf(),
      [](KeyboardViewController& controller) { controller.pollPasteboard(); });
}

void KeyboardViewController::viewWillDisappear(bool animated) {
  InputViewController::viewWillDisappear(animated);
  if (pollTimer) pollTimer->invalidate();
  pollTimer.reset();
  // A key held as the keyboard goes away may never get its touch up, and the controller can
  // outlive the view's disappearance, so the weak timers alone would not end the repeat.
  stopDeleteRepeat();
  // Dropping the pointer alone would leave the popup in its superview.
  if (diacriticPopup) diacriticPopup->removeFromSuperview();
  diacriticPopup.reset();
}

void KeyboardViewController::viewDidLayoutSubviews() {
  InputViewController::viewDidLayoutSubviews();
  // Decided again at each layout; the button is null while no globe key exists.
  if (globeButton) globeButton->setHidden(!needsInputModeSwitchKey());
}

void KeyboardViewController::textDidChange() {
  InputViewController::textDidChange();
  const std::optional<platform::KeyboardType> type = readKeyboardType();
  // Both "same type" and "still no type" end here, so ordinary typing does not rebuild the keys.
  if (type && lastKeyboardType && *lastKeyboardType == *type) return;
  if (!type && !lastKeyboardType) return;
  lastKeyboardType = type;
  // The new type is stored just above, so true keeps it from being read a second time. If the type
  // has become absent, the page stays as it is.
  applyKeyboardType(true);
  rebuildKeys();
}

void KeyboardViewController::buildChrome() {
  platform::View& root = view();

  const auto rootStack = std::make_shared<platform::StackView>();
  rootStack->setAxis(LayoutAxis::vertical);
  rootStack->setSpacing(6);
  rootStack->setTranslatesAutoresizingMaskIntoConstraints(false);
  root.addSubview(rootStack);
  LayoutConstraint::activate({
      rootStack->leadingAnchor().constraintEqualTo(root.leadingAnchor(), 6),
      rootStack->trailingAnchor().constraintEqualTo(root.trailingAnchor(), -6),
      rootStack->topAnchor().constraintEqualTo(root.topAnchor(), 6),
      rootStack->bottomAnchor().constraintEqualTo(root.bottomAnchor(), -6),
  });

  titleLabel->setText("");
  titleLabel->setFont(platform::Font::systemFont(12, platform::FontWeight::semibold));
  titleLabel->setTextColor(Color::secondaryLabel());

  stripToggleButton->setTintColor(Color::secondaryLabel());
  stripToggleButton->addTarget(
      "stripToggleTapped",
      whileAlive<platform::Control>(&KeyboardViewController::stripToggleTapped),
      platform::ControlEvents::touchUpInside);
  stripToggleButton->widthAnchor().constraintEqualToConstant(kStripToggleWidth)->setActive(true);

  const auto headerStack = std::make_shared<platform::StackView>();
  headerStack->setAxis(LayoutAxis::horizontal);
  headerStack->addArrangedSubview(titleLabel);
  headerStack->addArrangedSubview(std::make_shared<platform::View>());
  headerStack->addArrangedSubview(stripToggleButton);
  headerStack->setAlignment(platform::StackView::Alignment::center);
  rootStack->addArrangedSubview(headerStack);

  noAccessLabel->setNumberOfLines(0);
  noAccessLabel->setFont(platform::Font::systemFont(13));
  noAccessLabel->setTextColor(Color::secondaryLabel());
  noAccessLabel->setHidden(true);
  noAccessLabel->setText(kNoAccessText);
  rootStack->addArrangedSubview(noAccessLabel);

  stripStack->setAxis(LayoutAxis::horizontal);
  stripStack->setSpacing(8);
  stripStack->setAlignment(platform::StackView::Alignment::fill);
  stripStack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stripScroll->setShowsHorizontalScrollIndicator(false);
  stripScroll->addSubview(stripStack);
  LayoutConstraint::activate({
      stripStack->leadingAnchor().constraintEqualTo(stripScroll->leadingAnchor()),
      stripStack->trailingAnchor().constraintEqualTo(stripScroll->trailingAnchor()),
      stripStack->topAnchor().constraintEqualTo(stripScroll->topAnchor()),
      stripStack->bottomAnchor().constraintEqualTo(stripScroll->bottomAnchor()),
      stripStack->heightAnchor().constraintEqualTo(stripScroll->heightAnchor()),
  });
  const auto stripHeight = stripScroll->heightAnchor().constraintEqualToConstant(kStripHeight);
  // The keyboard's height leaves out the header row and the gaps beside it, so the column is
  // taller than the room it gets. The strip gives way first: the header (with the strip toggle and
  // the copied notice) and the full-access hint keep their natural height, and the key rows shrink
  // only when the strip has nothing left to give.
  stripHeight->setPriority(700);
  stripHeight->setActive(true);
  headerStack->setContentCompressionResistancePriority(LayoutConstraint::kRequired,
                                                       LayoutAxis::vertical);
  noAccessLabel->setContentCompressionResistancePriority(LayoutConstraint::kRequired,
                                                         LayoutAxis::vertical);
  rootStack->addArrangedSubview(stripScroll);

  keysContainer->setAxis(LayoutAxis::vertical);
  keysContainer->setSpacing(6);
  keysContainer->setDistribution(platform::StackView::Distribution::fill);
  rootStack->addArrangedSubview(keysContainer);
}

// Chooses the page for the field's type. With false it reads the type first; with true the caller
// has already stored it.
void KeyboardViewController::applyKeyboardType(bool typeAlreadyStored) {
  if (!typeAlreadyStored) lastKeyboardType = readKeyboardType();
  if (!lastKeyboardType) return;
  const auto raw = static_cast<std::int64_t>(*lastKeyboardType);
  // The range check comes first because shifting by a negative or too large amount is undefined.
  // Type 4 gives 0x930 >> 4 = 0x93, low bit 1, so numeric; type 7 gives 0x12, low bit 0, so not.
  const bool numeric = raw >= 0 && raw <= 11 && ((kNumericTypesMask >> raw) & 1u) != 0;
  if (numeric) {
    currentPage = KeyboardPage::numbers;
    autoSwitchedToNumbersPage = true;
  } else if (autoSwitchedToNumbersPage) {
    // Undoes only an automatic switch. The page toggles clear the flag, so a page the user chose
    // stays when the field changes to a non-numeric type.
    currentPage = KeyboardPage::letters;
    autoSwitchedToNumbersPage = false;
  }
}

void KeyboardViewController::refreshStripVisibility() {
  const bool fullAccess = hasFullAccess();
  noAccessLabel->setHidden(fullAccess);
  // The strip needs both full access and its setting, while the hint depends on access alone.
  stripScroll->setHidden(!(fullAccess && showClipStrip));
  if (!fullAccess) return;
  pollPasteboard();
  // pollPasteboard reloads only after a new capture, so this call fills the strip when the
  // pasteboard has not changed.
  reloadStrip();
}

void KeyboardViewController::pollPasteboard() {
  if (!hasFullAccess()) return;
  platform::Pasteboard& pasteboard = platform::Pasteboard::general();
  const std::int64_t now = pasteboard.changeCount();
  if (now == lastChangeCount) return;
  lastChangeCount = now;
  // The content is streamed from the pasteboard's file: a picture is never held whole. A copy
  // made since the count was read is captured now and seen again, as a repeat, at the next tick.
  if (store::capturePasteboard(pasteboard, store::ClipboardStore::shared()).held) {
    reloadStrip();
  }
}

}  // namespace keyboard
