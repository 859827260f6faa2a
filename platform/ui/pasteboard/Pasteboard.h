#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/images/Image.h"

namespace platform {

// One representation of a pasteboard item: its type identifier and its bytes.
struct PasteboardRepresentation {
  std::string type;
  std::string data;
  friend bool operator==(const PasteboardRepresentation&,
                         const PasteboardRepresentation&) = default;
};

// One copied thing, in every representation the copying app offered.
using PasteboardItem = std::vector<PasteboardRepresentation>;

// The device's system pasteboard, shared by every process of the device through one file under the
// device root. Every write replaces all items and moves `changeCount` on; a reader in any process
// sees the whole old content or the whole new one.
class Pasteboard {
 public:
  static constexpr std::string_view kPlainTextType = "public.utf8-plain-text";
  static constexpr std::string_view kPNGType = "public.png";
  static constexpr std::string_view kJPEGType = "public.jpeg";
  // Markers copying apps add to say "do not keep this in a history".
  static constexpr std::string_view kConcealedType = "org.nspasteboard.ConcealedType";
  static constexpr std::string_view kTransientType = "org.nspasteboard.TransientType";

  // The general pasteboard of the installed environment's device, on its file system. One object
  // per installed environment (see PerEnvironment): a test that installs another device gets
  // another pasteboard, and one already handed out stays valid.
  static Pasteboard& general();
  // The file that holds the general pasteboard of the device at `deviceRoot`.
  static Path fileIn(const Path& deviceRoot);

  // The pasteboard kept in `file`, on `fs`.
  Pasteboard(FileSystem& fs, Path file);

  // What one write left: its change count and its items, read together.
  struct Contents {
    std::int64_t changeCount = 0;
    std::vector<PasteboardItem> items;
  };

  // Moves on with every write, in whichever process; 0 for a device that never had a copy. After
  // the largest 64-bit value it starts again at 1. Reads the file's header only, not the items,
  // so it costs the same with a large picture on the pasteboard as with nothing.
  std::int64_t changeCount();
  // The change count and the items in one read: a poller that asks for both apart reads a large
  // pasteboard twice, and may pair one write's count with the next one's items.
  Contents contents();
  // Type identifiers are always UTF-8 (ill-formed bytes in a file from an older build read as
  // U+FFFD).
  std::vector<PasteboardItem> items();

  // The first item's text (from a plain-text, text or URL type); ill-formed UTF-8 is read with
  // U+FFFD. None when no item has text.
  std::optional<std::string> string();
  // The first item's image (PNG or JPEG), decoded; none when there is none or it does not decode.
  std::optional<Image> image();
  // Whether any item offers `type`.
  bool containsType(std::string_view type);

  // The same three answers from items already read, so a caller asking several questions reads
  // (and copies) a large pasteboard once and sees one consistent content.
  static std::optional<std::string> stringIn(const std::vector<PasteboardItem>& items);
  static std::optional<Image> imageIn(const std::vector<PasteboardItem>& items);
  // The same, refusing from its header an image of more than `maxPixels`.
  static std::optional<Image> imageIn(const std::vector<PasteboardItem>& items,
                                      std::uint64_t maxPixels);
  // The pixel count the first item's image declares, read from its header without decoding it;
  // none when there is no image or its header does not read.
  static std::optional<std::uint64_t> imagePixelCountIn(const std::vector<PasteboardItem>& items);
  // The first item's image bytes (PNG or JPEG) as copied, undecoded; null when there is none.
  static const std::string* imageDataIn(const std::vector<PasteboardItem>& items);
  static bool containsTypeIn(const std::vector<PasteboardItem>& items, std::string_view type);

  // Each replaces the whole content with one item. False when a type identifier is not UTF-8 or
  // the write failed (the old content then stays, with its change count).
  bool setString(std::string_view text);
  bool setImage(const Image& image);
  bool setData(std::string_view data, std::string_view type);
  bool setItems(const std::vector<PasteboardItem>& items);
  // Replaces the whole content with one item of `type` whose `length` bytes are read from `source`
  // a piece at a time, so a large picture is never held: the file written is the one setData would
  // write. False, with the old content and count left, when the type is not UTF-8, the write
  // fails, or `source` fails or gives other than exactly `length` bytes (a file changed while
  // copied).
  bool setDataFrom(ReadableFile& source, std::uint64_t length, std::string_view type);

  // Where this pasteboard is kept, for a reader that streams it (PasteboardStream).
  FileSystem& fileSystem() const { return fs_; }
  const Path& file() const { return file_; }

 private:
  Contents read();
  // One item's representations as the header lists them: type and byte length.
  using Listing = std::vector<std::vector<std::pair<std::string_view, std::uint64_t>>>;
  // Writes the header of `listing` under the next change count, then the bytes `body` appends,
  // into one atomic, durable replacement of the file.
  bool write(const Listing& listing, const std::function<bool(AtomicFile&)>& body);
  Contents readAt(const Path& location);
  // The count alone, from the header at the file's start: the content is not read.
  std::int64_t readCountAt(const Path& location);

  FileSystem& fs_;
  Path file_;
  FileCoordinator coordinator_;
};

}  // namespace platform
