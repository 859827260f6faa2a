#include "store/PasteboardCapture.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/pasteboard/PasteboardStream.h"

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

namespace {

CaptureOutcome captureText(std::string string, ClipboardStore& store) {
  CaptureOutcome outcome;
  const bool link = isLink(string, store.fileSystem());
  outcome.kind = link ? PasteboardContent::Kind::link : PasteboardContent::Kind::text;
  outcome.held = true;
  // A capture mostly finds the newest text again (the widget's, at every timeline): one read of
  // the index tells, where the insertion would write a whole new index to throw it away. The
  // insertion judges again, on the index it rewrites.
  if (store.isDuplicateText(string)) {
    outcome.stored = StoreOutcome::duplicate;
    return outcome;
  }
  outcome.stored = store.tryAddTextClip(std::move(string), link ? ClipKind::link : ClipKind::text);
  return outcome;
}

// Up to this a text is read whole; a longer one is first told from the newest clip in pieces.
constexpr std::uint64_t kTextReadWholeBytes = std::uint64_t{64} << 10;
// A link is at most 1999 user-perceived characters on one line: this much of a text tells, for
// any text of characters up to 32 bytes on average.
constexpr std::size_t kLinkTestBytes = std::size_t{64} << 10;

// The text of `text` on the pasteboard, a piece at a time from its start at each call.
ClipboardStore::TextOpener pasteboardPieces(
    platform::FileSystem& fs, const platform::Path& file,
    const platform::PasteboardStream::Listing& listing,
    const platform::PasteboardStream::Representation& text) {
  return [&fs, &file, &listing, &text]() -> UnicodeText::Pieces {
    std::shared_ptr<platform::ReadableFile> stream =
        platform::PasteboardStream::open(fs, file, listing, text);
    auto buffer = std::make_shared<std::string>(std::size_t{64} << 10, '\0');
    auto left = std::make_shared<std::uint64_t>(text.length);
    return [stream, buffer, left]() -> std::optional<std::string_view> {
      if (!stream) return std::nullopt;
      if (*left == 0) return std::string_view();
      const auto got = stream->read(buffer->data(), std::min<std::uint64_t>(buffer->size(), *left));
      if (!got || *got == 0) return std::nullopt;
      *left -= *got;
      return std::string_view(buffer->data(), *got);
    };
  };
}

// A long text left on the pasteboard is found again at every launch of the keyboard and every
// timeline of the widget: it is told from the newest clip a piece of each at a time, never held
// whole, not even when it is new and stored. None when its start does not tell
// whether it is a link; capture then reads it whole as any other text.
std::optional<CaptureOutcome> captureLongText(
    platform::FileSystem& fs, const platform::Path& file,
    const platform::PasteboardStream::Listing& listing,
    const platform::PasteboardStream::Representation& text, ClipboardStore& store) {
  const auto open = pasteboardPieces(fs, file, listing, text);
  std::string start;
  {
    const UnicodeText::Pieces pieces = open();
    while (start.size() < kLinkTestBytes) {
      const auto piece = pieces();
      if (!piece) return CaptureOutcome{};
      if (piece->empty()) break;
      start.append(*piece);
    }
  }
  // One more character than a link may have, so the one the cut falls in does not count.
  if (start.find('\n') == std::string::npos && UnicodeText::graphemeCount(start, 2001) < 2001) {
    return std::nullopt;
  }
  start = std::string();
  CaptureOutcome outcome{true, PasteboardContent::Kind::text, std::nullopt};
  const auto repeats = store.isDuplicateText(open, text.length);
  if (!repeats) return CaptureOutcome{};
  if (*repeats) {
    outcome.stored = StoreOutcome::duplicate;
    return outcome;
  }
  // The insertion judges the repeat again, on the index it rewrites, and writes the text into it
  // as it reads it once more, a piece at a time.
  outcome.stored = store.tryAddTextPieces(open, ClipKind::text);
  return outcome;
}

// A text over the bound is held (the pasteboard had a string) but not stored, and says why.
CaptureOutcome textTooLong() {
  return CaptureOutcome{true, PasteboardContent::Kind::text, StoreOutcome::textTooLong};
}

}  // namespace

CaptureOutcome capturePicture(const platform::PictureRows::Opener& open, std::uint64_t byteCount,
                              ClipboardStore& store, std::uint64_t maxPixels) {
  using platform::PictureRows;
  // A picture that does not even have a header is no content, as classifying it says.
  const auto header = PictureRows::readHeader(open);
  if (!header) return CaptureOutcome{};
  const bool tooLarge = header->width > PictureRows::kMaxSide ||
                        header->height > PictureRows::kMaxSide ||
                        std::uint64_t(header->width) * header->height >
                            std::min(maxPixels, PictureRows::kMaxPixels);
  CaptureOutcome outcome{true, PasteboardContent::Kind::image, std::nullopt};
  // A picture left on the pasteboard is found again at every launch and every timeline: told a
  // band at a time, it costs no files; one over the bound is still known by its bytes.
  if (store.isDuplicatePicture(open, byteCount, !tooLarge)) {
    outcome.stored = StoreOutcome::duplicate;
  } else if (tooLarge) {
    outcome.stored = StoreOutcome::imageTooLarge;
  } else {
    outcome.stored = store.tryAddPicture(open, maxPixels);
    // A picture that stops decoding part way was not a picture after all, but why is kept.
    if (outcome.stored == StoreOutcome::imageDamaged) outcome.held = false;
  }
  return outcome;
}

CaptureOutcome capturePasteboard(platform::Pasteboard& pasteboard, ClipboardStore& store,
                                 std::uint64_t maxPixels, std::uint64_t maxTextBytes) {
  using platform::PasteboardStream;
  platform::FileSystem& fs = pasteboard.fileSystem();
  const platform::Path& file = pasteboard.file();
  // The listing first, from the file's header line: a picture's bytes are read only by the codec,
  // a piece at a time, and every piece from this same content (a later copy fails the reads).
  const auto listing = PasteboardStream::list(fs, file);
  if (!listing) return CaptureOutcome{};
  if (PasteboardStream::containsType(*listing, platform::Pasteboard::kConcealedType) ||
      PasteboardStream::containsType(*listing, platform::Pasteboard::kTransientType)) {
    return CaptureOutcome{};
  }
  if (const auto* text = PasteboardStream::firstText(*listing)) {
    if (text->length > maxTextBytes) return textTooLong();
    if (text->length > kTextReadWholeBytes) {
      if (auto outcome = captureLongText(fs, file, *listing, *text, store)) return *outcome;
    }
    auto bytes = PasteboardStream::read(fs, file, *listing, *text);
    if (!bytes) return CaptureOutcome{};
    if (!bytes->empty()) return captureText(platform::UnicodeText::sanitizeUTF8(*bytes), store);
  }
  const auto* image = PasteboardStream::firstImage(*listing);
  if (!image) return CaptureOutcome{};
  const PasteboardStream::Representation representation = *image;
  return capturePicture(
      [&] { return PasteboardStream::open(fs, file, *listing, representation); },
      representation.length, store, maxPixels);
}

CaptureOutcome capturePasteboardItems(std::vector<platform::PasteboardItem> items,
                                      ClipboardStore& store, std::uint64_t maxPixels,
                                      std::uint64_t maxTextBytes) {
  PasteboardContent content = classifyItems(items, store.fileSystem(), Decode::later, maxPixels);
  switch (content.kind) {
    case PasteboardContent::Kind::nothing:
      // An image whose header does not read classifies as nothing.
      return CaptureOutcome{};
    case PasteboardContent::Kind::text:
    case PasteboardContent::Kind::link:
      if (content.string.size() > maxTextBytes) return textTooLong();
      return captureText(std::move(content.string), store);
    case PasteboardContent::Kind::image: break;
  }
  const std::string& data = *platform::Pasteboard::imageDataIn(items);
  return capturePicture(platform::PictureRows::bytes(data), data.size(), store, maxPixels);
}

}  // namespace store
