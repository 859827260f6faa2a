// The strip of recent clips above the keys: rebuilt from the store, one touch types a clip or puts
// it back on the pasteboard, and a chevron hides it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "TandrelKeyboard/KeyboardSettingKeys.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "platform/foundation/CharacterPieces.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/foundation/Weakly.h"
#include "platform/ui/images/ImageRenderer.h"
#include "platform/ui/images/Screen.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipFiles.h"
#include "store/ClipboardStore.h"

namespace keyboard {

using platform::Color;
using platform::Graphic;
using store::ClipKind;

namespace {

constexpr double kCellMinWidth = 90;
constexpr double kCellMaxWidth = 150;
constexpr double kNoticeSeconds = 1.5;
constexpr const char* kEmptyStripText = "Nimic copiat încă.";
constexpr const char* kCopiedNotice = "Copiat — ține apăsat în câmpul de text pentru a lipi";

// Stored thumbnails are at most 160 points a side, 480 pixels at the largest screen scale, and a
// few tens of kilobytes. The bounds leave room for other writers' thumbnails while keeping a
// hostile file from costing the keyboard more than a few megabytes; larger ones show the symbol.
constexpr std::uint64_t kMaxThumbnailBytes = std::uint64_t{4} << 20;
constexpr std::uint64_t kMaxThumbnailPixels = 2048 * 2048;
// What a touch may put back on the pasteboard. A keyboard has little memory to spend; a payload
// larger than this stays in the strip and a touch on it does nothing.
constexpr std::uint64_t kMaxPayloadBytes = std::uint64_t{100} << 20;

std::optional<platform::Graphic> readThumbnail(const store::ClipItem& item, platform::FileSystem& fs,
                                               const platform::Path& thumbsDir, double scale) {
  if (!item.thumbnailFileName) return std::nullopt;
  const auto bytes = store::ClipFiles::read(fs, thumbsDir, *item.thumbnailFileName,
                                            kMaxThumbnailBytes);
  if (!bytes) return std::nullopt;
  // Decoded no larger than the strip needs: a stored thumbnail is some six times the strip's.
  const int stripPixels =
      static_cast<int>(std::ceil(KeyboardViewController::kStripThumbnailSide * scale));
  const auto image = platform::Image::fromData(*bytes, kMaxThumbnailPixels, stripPixels);
  if (!image) return std::nullopt;
  return KeyboardViewController::makeStripThumbnail(
      *image, KeyboardViewController::kStripThumbnailSide, scale);
}

// Cuts `text` to the characters a cell's title shows; true when there was more.
bool keepTitlePart(std::optional<std::string>& text) {
  if (!text) return false;
  const std::size_t kept = platform::UnicodeText::graphemePrefixBytes(
      *text, KeyboardViewController::kStripTitleCharacters);
  if (kept >= text->size()) return false;
  text->resize(kept);
  text->shrink_to_fit();
  return true;
}

}  // namespace

void KeyboardViewController::reloadStrip() {
  const bool highlight = highlightCodes;
  store::ClipboardStore& clipStore = store::ClipboardStore::shared();
  platform::Path thumbsDir = clipStore.thumbsDir();
  const double scale = platform::Screen::main().scale();
  // Kept before the work leaves, so the strip fills where this reload began on the main loop.
  const platform::RunLoop::Reservation handBack = platform::MainQueue::main().reserve();
  // The background step needs nothing of the controller, so it does not hold it: a keyboard
  // dismissed meanwhile is let go on the main thread, and the hand-back finds it gone.
  platform::GlobalQueue::userInitiated().async([handBack, &clipStore, highlight, scale,
                                                thumbsDir = std::move(thumbsDir),
                                                weak = weakSelf()] {
    // Long texts come cut to what a cell or the code test can use: a long copy among the newest
    // costs the strip that part, not its length, at every launch.
    store::NewestDigest::Clips newest = clipStore.loadNewestShown(kMostStripClips);
    std::vector<StripEntry> entries = makeStripEntries(
        std::move(newest.items), highlight, clipStore.fileSystem(), thumbsDir, scale, newest.cut);
    handBack.fill(platform::weakly(
        weak, [entries = std::move(entries)](KeyboardViewController& controller) {
          controller.showStripEntries(entries);
        }));
  });
}

std::vector<StripEntry> KeyboardViewController::makeStripEntries(
    std::vector<store::ClipItem> items, bool highlightCodes, platform::FileSystem& fs,
    const platform::Path& thumbsDir, double scale, const std::vector<bool>& cut) {
  if (items.size() > kMostStripClips) items.resize(kMostStripClips);
  std::vector<StripEntry> entries;
  entries.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    StripEntry entry;
    entry.thumbnail = readThumbnail(items[i], fs, thumbsDir, scale);
    // Only the newest clip can be highlighted.
    const bool cutBefore = i < cut.size() && cut[i];
    // A text cut before it came here is tens of kilobytes long: a code is a few characters, and
    // the one text that could still read as one, a code and then that much white space, is left
    // plain.
    entry.isCode = highlightCodes && i == 0 && !cutBefore && items[i].looksLikeCode();
    // Sixty cells and their actions each hold their clip: a long text is held by none of them, and
    // read again only when it is typed. The code test above needed all of it.
    entry.textCut = keepTitlePart(items[i].text) || cutBefore;
    keepTitlePart(items[i].originalFileName);
    entry.item = std::move(items[i]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void KeyboardViewController::showStripEntries(const std::vector<StripEntry>& entries) {
  const std::vector<std::shared_ptr<platform::View>> shown = stripStack->arrangedSubviews();
  for (const auto& view : shown) {
    stripStack->removeArrangedSubview(*view);
    view->removeFromSuperview();
  }
  if (entries.empty()) {
    const auto label = std::make_shared<platform::Label>();
    label->setText(kEmptyStripText);
    label->setFont(platform::Font::systemFont(13));
    label->setTextColor(Color::tertiaryLabel());
    stripStack->addArrangedSubview(label);
    return;
  }
  for (const StripEntry& entry : entries) stripStack->addArrangedSubview(makeStripCell(entry));
}

std::optional<Graphic> KeyboardViewController::makeStripThumbnail(const platform::Image& image,
                                                                  double maxSide, double scale) {
  const platform::Size size = image.size();
  if (!(size.width > 0 && size.height > 0)) return std::nullopt;
  const double factor = std::min(maxSide / std::max(size.width, size.height), 1.0);
  const platform::Size reduced{size.width * factor, size.height * factor};
  const auto drawn = platform::ImageRenderer(reduced, platform::ImageRendererFormat{scale})
                         .image([&](platform::ImageRendererContext&) {
                           image.drawInRect(platform::Rect(0, 0, reduced.width, reduced.height));
                         });
  if (!drawn) return std::nullopt;
  return Graphic::fromImage(*drawn).withRenderingMode(Graphic::RenderingMode::alwaysOriginal);
}

std::shared_ptr<platform::Button> KeyboardViewController::makeStripCell(const StripEntry& entry) {
  const auto cell = platform::Button::systemButton();
  cell->setBackgroundColor(entry.isCode ? accentColor
                                        : specialKeyColor.value_or(Color::secondarySystemBackground()));
  cell->setCornerRadius(10);
  cell->setContentEdgeInsets(platform::EdgeInsets{6, 10, 6, 10});
  platform::Label& title = cell->titleLabel();
  title.setFont(platform::Font::systemFont(
      13, entry.isCode ? platform::FontWeight::bold : platform::FontWeight::regular));
  title.setNumberOfLines(2);
  title.setLineBreakMode(platform::LineBreakMode::truncatingTail);
  const Color foreground = entry.isCode ? Color::black() : textColor.value_or(Color::label());
  cell->setTitleColor(foreground);
  cell->setTintColor(foreground);
  if (entry.thumbnail) {
    cell->setImage(entry.thumbnail);
  } else {
    cell->setImage(Graphic::systemNamed(entry.isCode ? "key.fill" : store::symbolName(entry.item.kind)));
  }
  // The space keeps the title off the image drawn left of it.
  cell->setTitle(" " + platform::UnicodeText::graphemePrefix(entry.item.displayTitle(),
                                                             kStripTitleCharacters));
  cell->widthAnchor().constraintGreaterThanOrEqualToConstant(kCellMinWidth)->setActive(true);
  cell->widthAnchor().constraintLessThanOrEqualToConstant(kCellMaxWidth)->setActive(true);
  cell->addTarget(
      "useClip",
      [weak = weakSelf(), item = entry.item, textCut = entry.textCut](platform::Control&) {
        if (auto self = weak.lock()) self->useStripClip(item, textCut);
      },
      platform::ControlEvents::touchUpInside);
  return cell;
}

void KeyboardViewController::useStripClip(store::ClipItem item, bool textCut) {
  if (textCut && (item.kind == ClipKind::text || item.kind == ClipKind::link)) {
    // Typed as the store reads it, a piece at a time: a long text is never held whole here.
    platform::CharacterPieces pieces(kMostTypedPieceBytes, [this](std::string_view piece) {
      textDocumentProxy().insertText(piece);
    });
    bool typed = false;
    const bool found =
        store::ClipboardStore::shared().textPiecesOf(item.id, [&](std::string_view piece) {
          typed = true;
          pieces.push(piece);
        });
    // Typing the part the cell showed would leave the field holding what was never copied.
    if (!found) return;
    pieces.finish();
    if (!typed) textDocumentProxy().insertText("");
    return;
  }
  if (textCut) {
    auto whole = store::ClipboardStore::shared().textOf(item.id);
    // Typing the part the cell showed would leave the field holding what was never copied.
    if (!whole) return;
    item.text = std::move(whole);
  }
  useClip(item);
}

void KeyboardViewController::useClip(const store::ClipItem& item) {
  switch (item.kind) {
    case ClipKind::text:
    case ClipKind::link: {
      const std::string_view text = item.text ? std::string_view(*item.text) : std::string_view();
      if (text.empty()) {
        textDocumentProxy().insertText("");
        return;
      }
      std::size_t start = 0;
      for (const std::size_t end : platform::UnicodeText::pieceEnds(text, kMostTypedPieceBytes)) {
        textDocumentProxy().insertText(text.substr(start, end - start));
        start = end;
      }
      return;
    }
    case ClipKind::image:
    case ClipKind::video:
    case ClipKind::file:
      break;
  }
  if (!item.payloadFileName) return;
  store::ClipboardStore& clipStore = store::ClipboardStore::shared();
  const auto bytes = store::ClipFiles::read(clipStore.fileSystem(), clipStore.payloadsDir(),
                                            *item.payloadFileName, kMaxPayloadBytes);
  if (!bytes) return;
  platform::Pasteboard& pasteboard = platform::Pasteboard::general();
  if (item.kind == ClipKind::image) {
    const auto image = platform::Image::fromData(*bytes);
    if (!image) return;
    pasteboard.setImage(*image);
  } else {
    if (!item.typeIdentifier) return;
    pasteboard.setData(*bytes, *item.typeIdentifier);
  }
  // The poll must not take the clip just put back for a new one.
  lastChangeCount = pasteboard.changeCount();
  showCopiedNotice();
}

void KeyboardViewController::showCopiedNotice() {
  titleLabel->setText(kCopiedNotice);
  // Each notice clears itself; a later one does not put off an earlier one's clearing.
  platform::MainQueue::main().asyncAfter(
      kNoticeSeconds, platform::weakly(weakSelf(), [](KeyboardViewController& controller) {
        controller.titleLabel->setText("");
      }));
}

void KeyboardViewController::stripToggleTapped() {
  showClipStrip = !showClipStrip;
  // A suite that cannot be opened or written leaves the choice to this appearance alone.
  platform::UserDefaults suite = settingsSuite();
  if (suite.isOpen()) suite.setBool(settingKeys::showClipStrip.name, showClipStrip);
  showStripToggleChevron();
  refreshStripVisibility();
  rebuildKeys();
}

void KeyboardViewController::showStripToggleChevron() {
  stripToggleButton->setImage(
      Graphic::systemNamed(showClipStrip ? "chevron.up" : "chevron.down",
                           platform::SymbolConfiguration{12, platform::FontWeight::semibold}));
}

}  // namespace keyboard
