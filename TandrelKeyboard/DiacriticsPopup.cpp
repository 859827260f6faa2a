// The diacritics popup of the Latin a, i, s and t keys: a long press takes back the plain letter
// typed at touch down, shows the letter and its variants above the key, follows the finger
// sideways and types the chosen letter on lift.
#include <algorithm>
#include <cmath>

#include "TandrelKeyboard/KeyMetrics.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "platform/foundation/UnicodeText.h"

namespace keyboard {

using platform::Color;

namespace {

// Labels carry 100 + their position, so tracking finds them among the popup's subviews.
constexpr int kCandidateTagBase = 100;
// Room kept between the popup and the edges of the keyboard's view, and above the key.
constexpr double kEdgeInset = 4;
constexpr double kGapAboveKey = 6;

double popupHeight(KeyboardKeySize size) {
  switch (size) {
    case KeyboardKeySize::compact:
      return 38;
    case KeyboardKeySize::regular:
      return 44;
    case KeyboardKeySize::large:
      return 52;
  }
  return 44;
}

Color popupColor() {
  return Color::darkGray();
}
Color highlightColor() {
  return Color::gray();
}

}  // namespace

const KeyboardViewController::DiacriticTable& KeyboardViewController::diacriticVariants() {
  static const DiacriticTable table{
      {"a", {"ă", "â"}},
      {"i", {"î"}},
      {"s", {"ș"}},
      {"t", {"ț"}},
  };
  return table;
}

void KeyboardViewController::letterKeyLongPressed(platform::GestureRecognizer& recognizer) {
  const auto key = std::dynamic_pointer_cast<LetterKey>(recognizer.view());
  if (!key) return;
  const DiacriticTable& variants = diacriticVariants();
  const auto entry = variants.find(key->baseChar);
  if (entry == variants.end()) return;

  using State = platform::GestureRecognizer::State;
  switch (recognizer.state()) {
    case State::began: {
      // Only the letter this very key typed is taken back: after a row rebuild, or when another
      // key was touched last, the text before the cursor is not ours to delete.
      if (pendingDiacriticInsertKey.lock().get() == key.get()) {
        textDocumentProxy().deleteBackward();
        pendingDiacriticInsertKey.reset();
      }
      std::vector<std::string> candidates{key->baseChar};
      candidates.insert(candidates.end(), entry->second.begin(), entry->second.end());
      showDiacriticPopup(*key, candidates);
      break;
    }
    case State::changed:
      trackDiacriticPopup(recognizer.locationInView(&view()).x);
      break;
    case State::ended: {
      pendingDiacriticInsertKey.reset();
      const bool inList =
          diacriticHighlightIndex >= 0 &&
          diacriticHighlightIndex < static_cast<std::int64_t>(diacriticCandidates.size());
      const std::string chosen =
          inList ? diacriticCandidates[static_cast<std::size_t>(diacriticHighlightIndex)]
                 : key->baseChar;
      insertLetter(chosen);
      removeDiacriticPopup();
      break;
    }
    default:
      pendingDiacriticInsertKey.reset();
      removeDiacriticPopup();
      break;
  }
}

void KeyboardViewController::showDiacriticPopup(LetterKey& key,
                                                const std::vector<std::string>& candidates) {
  removeDiacriticPopup();
  diacriticCandidates = candidates;
  diacriticHighlightIndex = 0;

  platform::View& root = view();
  const platform::Rect keyFrame = key.convertRect(key.bounds(), &root);
  const double viewWidth = root.bounds().size.width;
  const double cellWidth = KeyMetrics::forSize(keySize).narrowKeyWidth;
  const double height = popupHeight(keySize);
  const auto count = static_cast<double>(diacriticCandidates.size());
  const double width = cellWidth * count;

  // The right-hand limit comes last: in a view too narrow for the popup and both insets, the
  // popup keeps its right end in view.
  double x = keyFrame.origin.x + keyFrame.size.width / 2 - width / 2;
  if (x <= kEdgeInset) x = kEdgeInset;
  if (viewWidth - width - kEdgeInset < x) x = viewWidth - width - kEdgeInset;
  double y = keyFrame.origin.y - height - kGapAboveKey;
  if (y <= kEdgeInset) y = kEdgeInset;

  const auto popup = std::make_shared<platform::View>(platform::Rect(x, y, width, height));
  popup->setBackgroundColor(popupColor());
  popup->setCornerRadius(8);
  platform::View::Shadow shadow;
  shadow.opacity = 0.3;
  shadow.radius = 4;
  shadow.offset = platform::Size{0, 2};
  popup->setShadow(shadow);

  for (std::size_t i = 0; i < diacriticCandidates.size(); ++i) {
    const auto label = std::make_shared<platform::Label>();
    label->setFrame(platform::Rect(cellWidth * static_cast<double>(i), 0, cellWidth, height));
    const std::string& candidate = diacriticCandidates[i];
    label->setText(shiftState == ShiftState::lower ? candidate
                                                   : platform::UnicodeText::uppercased(candidate));
    label->setTextAlignment(platform::TextAlignment::center);
    label->setTextColor(Color::white());
    label->setFont(platform::Font::systemFont(20));
    label->setTag(kCandidateTagBase + static_cast<int>(i));
    label->setBackgroundColor(i == 0 ? highlightColor() : Color::clear());
    label->setCornerRadius(6);
    label->setClipsToBounds(true);
    popup->addSubview(label);
  }

  root.addSubview(popup);
  diacriticPopup = popup;
}

void KeyboardViewController::trackDiacriticPopup(double x) {
  if (!diacriticPopup || diacriticCandidates.empty()) return;
  const platform::Rect& frame = diacriticPopup->frame();
  const auto count = static_cast<double>(diacriticCandidates.size());
  const double cellWidth = frame.size.width / count;
  // Clamped as a double before the conversion, so a finger far away (or a NaN position) cannot
  // overflow the integer; truncation toward zero then a clamp at 0 leaves -0.9 on the first cell.
  double index = std::trunc((x - frame.origin.x) / cellWidth);
  if (!(index >= 0)) index = 0;
  index = std::min(index, count - 1);
  diacriticHighlightIndex = static_cast<std::int64_t>(index);

  for (const auto& subview : diacriticPopup->subviews()) {
    if (!dynamic_cast<platform::Label*>(subview.get())) continue;
    subview->setBackgroundColor(subview->tag() == kCandidateTagBase + diacriticHighlightIndex
                                    ? highlightColor()
                                    : Color::clear());
  }
}

void KeyboardViewController::removeDiacriticPopup() {
  if (diacriticPopup) diacriticPopup->removeFromSuperview();
  diacriticPopup.reset();
}

}  // namespace keyboard
