#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/FileSystem.h"
#include "platform/ui/images/PictureRows.h"

namespace device {

// What the keyboard's capture will make of the picture on the pasteboard, judged as the capture
// judges it: the pasteboard's listing first, then the picture streamed from the pasteboard's file
// a band of rows at a time, never held whole. The keyboard keeps its answers to itself, so this is
// how the device can say why a picture it shows on the pasteboard never reaches the store.
class PasteboardPictureCheck {
 public:
  struct Verdict {
    std::int64_t changeCount = 0;  // of the pasteboard judged
    // The store's words for why the picture will not be recorded; none when it will be, or when
    // the pasteboard holds no picture the capture would take (a text, a concealed item, nothing).
    std::optional<std::string> notRecorded;
  };

  // None when the pasteboard cannot be listed, or was copied over while it was being judged.
  static std::optional<Verdict> check(platform::FileSystem& fs, const platform::Path& file);

  // Why a picture is refused, in the store's words: over the bound, or not a picture it can read.
  static std::string_view reason(platform::PictureRows::Refusal refusal);
};

}  // namespace device
