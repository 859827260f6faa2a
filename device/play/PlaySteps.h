#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/input/KeyboardType.h"

namespace device {

// One thing a person does to the keyboard in `keyboard play`, read from one argument such as
// "tap a", "hold delete 1.0" or "copy-text Bună ziua".
struct PlayStep {
  enum class Kind {
    tap,
    doubleTap,
    down,
    move,
    up,
    upOutside,
    cancel,
    hold,
    wait,
    appear,
    disappear,
    fieldType,
    copyText,
    tree,
    shot,
    tapClip,
    dragStrip,
    toggleStrip,
    select,
  };

  Kind kind = Kind::wait;
  std::string key;        // tap, double-tap, down, hold: a title, a symbol name, or TITLE#N
  double dx = 0, dy = 0;  // move; drag-strip: dx
  int clip = 0;           // tap-clip: the clip's place from the left of what the strip shows, from 1
  // select: the field's selection, from and to, in characters from the start (equal: a caret)
  std::size_t from = 0, to = 0;
  double seconds = 0;     // hold, wait
  std::optional<platform::KeyboardType>
      fieldType;       // field-type; none for a field that does not tell
  std::string text;    // copy-text: the text; tree, shot: the file
  std::string source;  // the argument as given, for messages
};

class PlaySteps {
 public:
  // The step one argument names, or nothing with `*mistake` saying what is wrong with it.
  static std::optional<PlayStep> parse(std::string_view argument, std::string* mistake);

  // A field type as the command line gives it: a name, a raw number, or "none" (an empty
  // optional inside). Nothing at all when the text is neither.
  static std::optional<std::optional<platform::KeyboardType>> fieldType(const std::string& text);
};

}  // namespace device
