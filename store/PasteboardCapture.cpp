#include "store/PasteboardCapture.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/UnicodeText.h"

namespace store {
namespace {

using platform::UnicodeText;

// Made on first use and kept: making one reads the public-suffix list. A failed attempt is not
// kept, so a later test can still succeed.
const platform::LinkDetector* linkDetector(platform::FileSystem& fs) {
  static std::mutex mutex;
  static std::optional<platform::LinkDetector> detector;
  std::lock_guard lock(mutex);
  if (!detector) detector = platform::LinkDetector::create(fs);
  return detector ? &*detector : nullptr;
}

}  // namespace

bool isLink(std::string_view text, platform::FileSystem& fs) {
  // The length test comes first: it bounds the work for a huge text.
  if (UnicodeText::graphemeCount(text, 2000) >= 2000) return false;
  if (text.find('\n') != std::string_view::npos) return false;
  const auto* detector = linkDetector(fs);
  if (!detector) return false;
  const std::size_t length = UnicodeText::utf16Length(text);
  const auto match = detector->firstMatch(text, 0, length);
  return match && match->location == 0 && match->length == length && match->url.has_value();
}

namespace {

// Whether a picture is decoded while classifying, or left for capture to judge first.
enum class Decode { now, later };

PasteboardContent classifyItems(const std::vector<platform::PasteboardItem>& items,
                                platform::FileSystem& fs, Decode decode,
                                std::uint64_t maxPixels) {
  using platform::Pasteboard;
  PasteboardContent content;
  if (Pasteboard::containsTypeIn(items, Pasteboard::kConcealedType) ||
      Pasteboard::containsTypeIn(items, Pasteboard::kTransientType)) {
    return content;
  }
  if (auto string = Pasteboard::stringIn(items); string && !string->empty()) {
    content.kind =
        isLink(*string, fs) ? PasteboardContent::Kind::link : PasteboardContent::Kind::text;
    content.string = std::move(*string);
    return content;
  }
  // Judged from the header: a small file can declare a picture that would take gigabytes.
  const auto pixels = Pasteboard::imagePixelCountIn(items);
  if (pixels && *pixels > maxPixels) {
    content.kind = PasteboardContent::Kind::image;
    content.imageTooLarge = true;
  } else if (decode == Decode::later && pixels) {
    content.kind = PasteboardContent::Kind::image;
  } else if (auto image = Pasteboard::imageIn(items, maxPixels)) {
    content.kind = PasteboardContent::Kind::image;
    content.image = std::move(image);
  }
  return content;
}

}  // namespace

PasteboardContent classifyPasteboard(platform::Pasteboard& pasteboard, platform::FileSystem& fs) {
  // One read for every question: a screenshot is megabytes, and a copy made between two reads
  // must not pair one content's markers with another's text or picture.
  return classifyItems(pasteboard.items(), fs, Decode::now, kMaxCapturedPixels);
}

bool captureCurrentPasteboard(platform::Pasteboard& pasteboard, ClipboardStore& store,
                              std::uint64_t maxPixels) {
  return capturePasteboard(pasteboard, store, maxPixels).held;
}

CaptureOutcome capturePasteboard(platform::Pasteboard& pasteboard, ClipboardStore& store,
                                 std::uint64_t maxPixels) {
  return capturePasteboardItems(pasteboard.items(), store, maxPixels);
}

CaptureOutcome capturePasteboardItems(std::vector<platform::PasteboardItem> items,
                                      ClipboardStore& store, std::uint64_t maxPixels) {
  PasteboardContent content = classifyItems(items, store.fileSystem(), Decode::later, maxPixels);
  if (content.kind == PasteboardContent::Kind::image) {
    // A picture left on the pasteboard is found again at every launch and every timeline: told
    // from the bytes a row at a time, it is never decoded whole just to be refused, and one too
    // large for this process is known to be stored already.
    const std::string& data = *platform::Pasteboard::imageDataIn(items);
    if (store.isDuplicatePicture(data)) {
      return CaptureOutcome{true, content.kind, StoreOutcome::duplicate};
    }
    if (content.imageTooLarge) return CaptureOutcome{true, content.kind, StoreOutcome::imageTooLarge};
    content.image = platform::Image::fromData(data, maxPixels);
    // A picture that does not decode is no content, as classifying it says.
    if (!content.image) return CaptureOutcome{};
    // The copied bytes are not needed once decoded, and encoding the picture is capture's peak.
    items = {};
  }
  CaptureOutcome outcome;
  outcome.kind = content.kind;
  switch (content.kind) {
    case PasteboardContent::Kind::nothing: return outcome;
    case PasteboardContent::Kind::text:
    case PasteboardContent::Kind::link:
      // A capture mostly finds the newest text again (the widget's, at every timeline): one read
      // of the index tells, where the insertion would write a whole new index to throw it away.
      // The insertion judges again, on the index it rewrites.
      if (store.isDuplicateText(content.string)) {
        outcome.stored = StoreOutcome::duplicate;
        break;
      }
      outcome.stored = store.tryAddTextClip(
          std::move(content.string),
          content.kind == PasteboardContent::Kind::link ? ClipKind::link : ClipKind::text);
      break;
    case PasteboardContent::Kind::image:
      // Decoded above: a picture that is too large or does not decode has returned already.
      outcome.stored = store.tryAddImageClip(*content.image);
      break;
  }
  outcome.held = true;
  return outcome;
}

}  // namespace store
