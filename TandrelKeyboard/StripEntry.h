#pragma once

#include <optional>

#include "platform/ui/symbols/Graphic.h"
#include "store/ClipItem.h"

namespace keyboard {

// One prepared cell of the clip strip: made off the main thread, shown on it.
struct StripEntry {
  store::ClipItem item;
  // The clip's stored thumbnail reduced for the strip; none when the clip has none or it cannot
  // be read or decoded.
  std::optional<platform::Graphic> thumbnail;
  // Drawn as a one-time code.
  bool isCode = false;
  // The item's text holds only what the cell shows: typing the clip loads the whole from the store.
  bool textCut = false;
};

}  // namespace keyboard
