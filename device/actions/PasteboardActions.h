#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/pasteboard/Pasteboard.h"
#include "platform/ui/pasteboard/PasteboardStream.h"

namespace device {

// What the command line, the server and play do to the device's general pasteboard, written as a
// copying app would write it. Each of them reads its own input and answers in its own form; what
// lands on the pasteboard, and what is shown of it, is the same whichever asked.
class PasteboardActions {
 public:
  // How a copying app marks a text: a password is concealed, a one-time code is transient.
  enum class Marker { none, concealed, transient };

  // Copies `text` as one plain-text item with its marker; the change count after, or nothing
  // when the pasteboard cannot be written.
  static std::optional<std::int64_t> copyText(const std::string& text, Marker marker);
  // Copies `data` as one representation of `type`; the change count after, or nothing when the
  // pasteboard cannot be written.
  static std::optional<std::int64_t> copyData(std::string_view data, std::string_view type);
  // The same with the `length` bytes read from `source` a piece at a time (a file given to copy),
  // never held whole; nothing also when `source` fails or holds other than `length` bytes.
  static std::optional<std::int64_t> copyDataFrom(platform::ReadableFile& source,
                                                  std::uint64_t length, std::string_view type);
  // The pasteboard type of an image by its own bytes, PNG or JPEG; nothing for anything else.
  static std::optional<std::string_view> imageType(std::string_view data);

  // The pasteboard now, as one line of JSON: {"changeCount", "items": [[{"type", "length",
  // "text"?}]]}. Described from its listing: of its bytes only the texts shown are read, so a
  // large picture costs what its header does.
  static std::string describeJSON();
  // Text of a representation worth showing: the text types, as UTF-8. The text of an item its app
  // marked concealed (a password) is never shown.
  static std::optional<std::string> shownText(
      const platform::PasteboardItem& item,
      const platform::PasteboardRepresentation& representation);
  static bool isConcealed(const platform::PasteboardItem& item);

 private:
  // The types whose text is shown.
  static bool isTextType(std::string_view type);
  // One description from one listing of its file; none when it was copied over meanwhile.
  static std::optional<std::string> describeStreamed(platform::Pasteboard& pasteboard);
  // `texts` holds, for each representation of `items`, the text shown for it.
  static std::string writeDescription(
      std::int64_t changeCount, const std::vector<platform::PasteboardStream::Item>& items,
      const std::vector<std::vector<std::optional<std::string>>>& texts);
};

}  // namespace device
