#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TandrelKeyboard/KeyColors.h"
#include "TandrelKeyboard/KeyboardKeySize.h"
#include "TandrelKeyboard/KeyboardLanguage.h"
#include "TandrelKeyboard/KeyboardPage.h"
#include "TandrelKeyboard/KeyboardRowRole.h"
#include "TandrelKeyboard/ShiftState.h"
#include "TandrelKeyboard/StripEntry.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/input/ImpactFeedbackGenerator.h"
#include "platform/ui/input/InputViewController.h"
#include "platform/ui/input/KeyboardType.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/views/Button.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/StackView.h"
#include "store/ClipItem.h"

namespace keyboard {

struct KeyMetrics;

// The keyboard: its state, the views around the keys, the key rows, and what each key does.
// Everything runs on the main thread. Its operations are spread over files by concern: this
// file's .cpp holds the lifecycle and the pasteboard poll; KeyboardSettings.cpp reads the settings,
// KeyboardRows.cpp builds and paints the keys, KeyboardTypingEngine.cpp holds what they do,
// DiacriticsPopup.cpp the long press and ClipStrip.cpp the strip of clips.
class KeyboardViewController : public platform::InputViewController {
 public:
  // A key that types one character and follows the shift state.
  class LetterKey : public platform::Button {
   public:
    LetterKey() = default;
    // The unshifted character the key types.
    std::string baseChar;
  };

  KeyboardViewController();
  ~KeyboardViewController() override;

  // The input view controller's callbacks.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void textDidChange() override;

  // The views around the keys, built once.
  void buildChrome();
  // Keyboard type to page; `typeAlreadyStored`: the caller stored the type in lastKeyboardType.
  void applyKeyboardType(bool typeAlreadyStored);
  void refreshStripVisibility();
  // One poll step: captures the pasteboard when its change count moved.
  void pollPasteboard();

  // Settings.
  // The App Group's suite on the installed environment's device. Each call opens it afresh, so a
  // change written by another process is seen at once.
  static platform::UserDefaults settingsSuite();
  void loadSettings();
  double rowHeight(KeyboardRowRole role) const;
  double rowMargin(KeyboardRowRole role) const;
  static std::optional<platform::Color> colorFromHex(std::string_view text);

  // Key rows.
  void rebuildKeys();
  void updateKeyboardHeight(const std::vector<KeyboardRowRole>& roles);
  std::shared_ptr<platform::StackView> makeCharacterRow(const std::vector<std::string>& labels,
                                                        KeyboardRowRole role);
  std::shared_ptr<platform::StackView> makeLetterFunctionRow(const std::vector<std::string>& labels,
                                                             KeyboardRowRole role);
  std::shared_ptr<platform::StackView> makeSymbolFunctionRow(const std::vector<std::string>& labels,
                                                             const std::string& toggleTitle,
                                                             KeyboardRowRole role);
  std::shared_ptr<platform::StackView> makeBottomRow(KeyboardRowRole role);
  std::shared_ptr<LetterKey> makeLetterKey(const std::string& label);
  std::shared_ptr<platform::Button> makeCharacterKey(const std::string& label);
  std::shared_ptr<platform::Button> makeExtraKey(const std::string& label);
  std::shared_ptr<platform::Button> makeDeleteKey();
  // The two keys beside the space bar on the letters page, by the field's keyboard type (none: the
  // field does not report one).
  static std::pair<std::string, std::string> keyboardTypeExtras(
      std::optional<platform::KeyboardType> type);

  // Key actions.
  void letterKeyTouchDown(platform::Button& key);
  void letterKeyTouchDownWithDiacritics(platform::Button& key);
  void letterKeyLongPressed(platform::GestureRecognizer& recognizer);
  void shiftSingleTapped();
  void shiftDoubleTapped();
  void numbersToggleTapped();
  void symbolsToggleTapped();
  void langToggleTapped();
  void globeTapped();
  void spaceTapped();
  void returnTapped();
  void deleteTouchDown();
  void deleteTouchUp();
  void insertCharacter(const std::string& character);
  void insertLetter(const std::string& character);
  void playKeyHaptic();
  void updateShiftKey();
  void refreshLetterTitles(platform::View& view);
  void stopDeleteRepeat();

  // The clip strip.
  // At most this many clips are shown, newest first.
  static constexpr std::size_t kMostStripClips = 60;
  // A strip thumbnail's longer side, in points.
  static constexpr double kStripThumbnailSide = 28;
  void reloadStrip();
  // What a reload prepares off the main thread: the entries for the newest of `items` (newest
  // first), with their thumbnails read from `thumbsDir` and drawn at `scale` pixels per point.
  // `cut[i]` when item i's text is only the first part of the clip's (as the store's digest keeps
  // a long one).
  static std::vector<StripEntry> makeStripEntries(std::vector<store::ClipItem> items,
                                                  bool highlightCodes, platform::FileSystem& fs,
                                                  const platform::Path& thumbsDir, double scale,
                                                  const std::vector<bool>& cut = {});
  // What it then does on the main thread: the stack emptied and filled with `entries`.
  void showStripEntries(const std::vector<StripEntry>& entries);
  // `image` reduced (never enlarged) so its longer side is at most `maxSide` points, drawn at
  // `scale` pixels per point and marked to keep its own colours under a tint. None for an image
  // without width or height.
  static std::optional<platform::Graphic> makeStripThumbnail(const platform::Image& image,
                                                             double maxSide, double scale);
  // A title shows at most this many user-perceived characters; an entry keeps no more of a text.
  static constexpr std::size_t kStripTitleCharacters = 28;
  // Typing a clip hands its text to the field in pieces of at most this many bytes, each ending
  // on a user-perceived character, so no one message to the host carries a long text whole.
  static constexpr std::size_t kMostTypedPieceBytes = std::size_t{16} << 10;
  std::shared_ptr<platform::Button> makeStripCell(const StripEntry& entry);
  // A touch on a cell: the clip with its whole text, read from the store when the entry kept only
  // part of it (nothing is typed when the store no longer has it), then `useClip`.
  void useStripClip(store::ClipItem item, bool textCut);
  void useClip(const store::ClipItem& item);
  void showCopiedNotice();
  void stripToggleTapped();

  // The diacritics popup.
  using DiacriticTable = std::map<std::string, std::vector<std::string>, std::less<>>;
  // Base letter (lower case) to its variants, in the order the popup shows them after it.
  static const DiacriticTable& diacriticVariants();
  void showDiacriticPopup(LetterKey& key, const std::vector<std::string>& candidates);
  // `x`: the finger's horizontal position in the controller's view.
  void trackDiacriticPopup(double x);
  void removeDiacriticPopup();

  // The state, in this order.
  std::shared_ptr<platform::Label> noAccessLabel;
  std::shared_ptr<platform::Label> titleLabel;
  std::shared_ptr<platform::Button> stripToggleButton;
  std::shared_ptr<platform::ScrollView> stripScroll;
  std::shared_ptr<platform::StackView> stripStack;
  std::shared_ptr<platform::StackView> keysContainer;
  std::shared_ptr<platform::Timer> pollTimer;
  std::int64_t lastChangeCount = -1;
  std::shared_ptr<platform::Button> globeButton;
  std::weak_ptr<platform::Button> shiftButton;
  KeyboardLanguage currentLanguage = KeyboardLanguage::latin;
  KeyboardPage currentPage = KeyboardPage::letters;
  ShiftState shiftState = ShiftState::lower;
  KeyboardKeySize keySize = KeyboardKeySize::regular;
  bool showNumberRow = true;
  bool showClipStrip = true;
  double keySpacing = 5.0;
  double keyCornerRadius = 5.0;
  std::optional<platform::Color> bgColor;
  std::optional<platform::Color> letterKeyColor;
  std::optional<platform::Color> specialKeyColor;
  std::optional<platform::Color> textColor;
  platform::Color accentColor = platform::Color::systemYellow();
  std::vector<std::string> customChars;
  bool highlightCodes = true;
  std::optional<platform::KeyboardType> lastKeyboardType;
  bool autoSwitchedToNumbersPage = false;
  bool hapticEnabled = true;
  std::optional<platform::ImpactFeedbackGenerator> hapticGenerator;
  std::shared_ptr<platform::View> diacriticPopup;
  std::vector<std::string> diacriticCandidates;
  std::int64_t diacriticHighlightIndex = 0;
  std::weak_ptr<platform::Button> pendingDiacriticInsertKey;
  std::shared_ptr<platform::LayoutConstraint> heightConstraint;
  std::shared_ptr<platform::Timer> deleteRepeatDelayTimer;
  std::shared_ptr<platform::Timer> deleteRepeatTimer;

 private:
  // Ties a row's height and margins to its role.
  void finishRow(platform::StackView& row, KeyboardRowRole role);
  std::shared_ptr<platform::Button> makeShiftKey();
  KeyColors keyColors(KeyColors::KeyClass keyClass) const;
  void paintKey(platform::Button& key, const KeyColors& colors) const;
  std::shared_ptr<platform::Button> makeToggleKey(const std::string& title, std::string actionName,
                                                  void (KeyboardViewController::*action)());
  // The strip toggle's chevron for the current showClipStrip.
  void showStripToggleChevron();
  // A weak handle on this controller for deferred work.
  std::weak_ptr<KeyboardViewController> weakSelf();
  // A key's or recogniser's handler that runs `action` while this controller lives: the views it
  // hangs on must never keep their controller alive. An action that takes its sender gets it.
  template <typename Sender>
  std::function<void(Sender&)> whileAlive(void (KeyboardViewController::*action)()) {
    return [weak = weakSelf(), action](Sender&) {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  }
  template <typename Sender, typename Taken>
  std::function<void(Sender&)> whileAlive(void (KeyboardViewController::*action)(Taken&)) {
    return [weak = weakSelf(), action](Sender& sender) {
      if (auto self = weak.lock()) ((*self).*action)(static_cast<Taken&>(sender));
    };
  }
  // The bottom row's fixed keys, each as wide as the key size gives, narrowing no further than
  // `narrowest`'s widths.
  std::shared_ptr<platform::Button> makeGlobeKey(const KeyMetrics& metrics,
                                                 const KeyMetrics& narrowest);
  std::shared_ptr<platform::Button> makeSpaceKey(const KeyMetrics& metrics);
  std::shared_ptr<platform::Button> makeReturnKey(const KeyMetrics& metrics,
                                                  const KeyMetrics& narrowest);
  // The field's keyboard type, none when the proxy does not answer it.
  std::optional<platform::KeyboardType> readKeyboardType();
};

}  // namespace keyboard
