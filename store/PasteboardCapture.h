#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/images/Image.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipboardStore.h"

namespace store {

// The largest picture captured (and any side up to PictureRows::kMaxSide): a capture streams the
// picture a band of rows at a time, so memory does not grow with it; what does is the time the
// capture holds the keyboard's main thread and the payload's size. See PictureRows::kMaxPixels.
constexpr std::uint64_t kMaxCapturedPixels = platform::PictureRows::kMaxPixels;

// The longest text captured, in bytes as the pasteboard holds them. A text is the one part of a
// clip the index keeps inline, so every later reader of the newest clips passes over it; past this
// a copy is a dump (a whole log, a database export) rather than something to paste again, and one
// such copy would cost each insertion its length in writing for as long as it stays in the index.
// Judged from the pasteboard's listing, before a byte of the text is read.
constexpr std::uint64_t kMaxCapturedTextBytes = std::uint64_t{64} << 20;

// What a pasteboard holds, as far as the history is concerned.
struct PasteboardContent {
  enum class Kind { text, link, image, nothing };

  Kind kind = Kind::nothing;
  std::string string;                  // text and link
  std::optional<platform::Image> image;  // image, unless it was too large to decode
  bool imageTooLarge = false;          // an image of more than kMaxCapturedPixels, left undecoded
};

// A non-empty string is text, or link when it is one whole link; otherwise an image is image
// (too large, from its header, above kMaxCapturedPixels); otherwise nothing. Content the copying app marked concealed or transient (a password manager's
// secret) is nothing: it must not be stored in the clear in the shared history. `fs` is what isLink
// reads the public-suffix list through.
PasteboardContent classifyPasteboard(platform::Pasteboard& pasteboard, platform::FileSystem& fs);

// Whether the whole text is one link: under 2000 characters, on one line, and the link detector's
// first match covers all of it and leads somewhere. The detector is made once per process, its
// public-suffix list read through `fs` (a failed attempt is tried again on the next call).
bool isLink(std::string_view text, platform::FileSystem& fs);

// Records the pasteboard's content in `store` (the process's shared one, for a real keyboard). Yes
// when it held a string or an image, even when nothing new was stored (a repeated text, an image
// that would not encode).
// The pasteboard is read from its file in pieces: a picture goes from there to its payload and
// thumbnail a band of rows at a time (ClipboardStore::tryAddPicture). A picture over the bound is
// refused from its header (imageTooLarge), unless its bytes repeat the newest clip's payload. A
// text longer than `maxTextBytes` is refused from its length (textTooLong), unread.
bool captureCurrentPasteboard(platform::Pasteboard& pasteboard, ClipboardStore& store,
                              std::uint64_t maxPixels = kMaxCapturedPixels);

// One capture, saying what it found and what became of it.
struct CaptureOutcome {
  bool held = false;  // a string or an image was there (what captureCurrentPasteboard answers)
  PasteboardContent::Kind kind = PasteboardContent::Kind::nothing;
  std::optional<StoreOutcome> stored;  // none when there was nothing to store
};
// The picture whose bytes `open` gives, `byteCount` long, into `store`.
CaptureOutcome capturePicture(const platform::PictureRows::Opener& open, std::uint64_t byteCount,
                              ClipboardStore& store, std::uint64_t maxPixels = kMaxCapturedPixels);
CaptureOutcome capturePasteboard(platform::Pasteboard& pasteboard, ClipboardStore& store,
                                 std::uint64_t maxPixels = kMaxCapturedPixels,
                                 std::uint64_t maxTextBytes = kMaxCapturedTextBytes);
// The same for items the caller has read already; a picture among them is streamed from its bytes
// in memory.
CaptureOutcome capturePasteboardItems(std::vector<platform::PasteboardItem> items,
                                      ClipboardStore& store,
                                      std::uint64_t maxPixels = kMaxCapturedPixels,
                                      std::uint64_t maxTextBytes = kMaxCapturedTextBytes);

}  // namespace store
