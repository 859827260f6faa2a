#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/images/Image.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipboardStore.h"

namespace store {

// The most pixels a captured picture may have: the largest phone screen's screenshot. Storing a
// new picture decodes it whole and encodes it again, which at its peak holds about ten bytes a
// pixel (the pixels, the encoder's copy without alpha, its filtered rows, the compressed output).
// Measured in the keyboard from launch: 44.8 MiB for a 1290 x 2796 screenshot, 46.5 MiB at this
// bound, 50.5 MiB at 2048 x 2048, over its 48 MiB. A camera's photo (12 million pixels and up) is
// not captured: decoded whole it would have the keyboard killed.
constexpr std::uint64_t kMaxCapturedPixels = std::uint64_t{1320} * 2868;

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
// A picture of more than `maxPixels` is stored only when it repeats the newest clip (which is told
// without decoding it); otherwise it is left alone (imageTooLarge), for a process with more room.
bool captureCurrentPasteboard(platform::Pasteboard& pasteboard, ClipboardStore& store,
                              std::uint64_t maxPixels = kMaxCapturedPixels);

// One capture, saying what it found and what became of it.
struct CaptureOutcome {
  bool held = false;  // a string or an image was there (what captureCurrentPasteboard answers)
  PasteboardContent::Kind kind = PasteboardContent::Kind::nothing;
  std::optional<StoreOutcome> stored;  // none when there was nothing to store
};
CaptureOutcome capturePasteboard(platform::Pasteboard& pasteboard, ClipboardStore& store,
                                 std::uint64_t maxPixels = kMaxCapturedPixels);
// The same for items the caller has read already (with their change count, say); they are taken
// so that a picture's copied bytes are let go before it is encoded.
CaptureOutcome capturePasteboardItems(std::vector<platform::PasteboardItem> items,
                                      ClipboardStore& store,
                                      std::uint64_t maxPixels = kMaxCapturedPixels);

}  // namespace store
