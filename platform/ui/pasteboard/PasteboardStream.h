#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/FileSystem.h"

namespace platform {

// The pasteboard's file read in pieces: its listing (the change count and each representation's
// type and length) from the header line alone, and one representation's bytes opened as a stream,
// so a reader of a large picture never holds it whole.
class PasteboardStream {
 public:
  struct Representation {
    std::string type;
    std::uint64_t offset = 0;  // from the first byte after the header line
    std::uint64_t length = 0;
    friend bool operator==(const Representation&, const Representation&) = default;
  };
  using Item = std::vector<Representation>;
  struct Listing {
    std::int64_t changeCount = 0;
    std::vector<Item> items;
    std::uint64_t bodyStart = 0;  // where the bytes of the first representation begin
    friend bool operator==(const Listing&, const Listing&) = default;
  };

  // The longest header line read: thousands of representations.
  static constexpr std::size_t kMaxHeaderBytes = std::size_t(1) << 20;

  // The listing of the pasteboard in `file`; none when the file is missing or its header does not
  // read (a pasteboard with no items, as the whole read gives it).
  static std::optional<Listing> list(FileSystem& fs, const Path& file);

  // The bytes of `representation`, from the file as it is now; null when it cannot be opened or
  // another write has replaced what `listing` described.
  static std::unique_ptr<ReadableFile> open(FileSystem& fs, const Path& file,
                                            const Listing& listing,
                                            const Representation& representation);
  // The same bytes whole, for a small representation (a text); none as for open, or when they are
  // fewer than the listing says.
  static std::optional<std::string> read(FileSystem& fs, const Path& file, const Listing& listing,
                                         const Representation& representation);

  // The first text (plain text, text or URL types) and the first image (PNG, JPEG or image) of
  // any item, as Pasteboard chooses them; null when there is none.
  static const Representation* firstText(const Listing& listing);
  static const Representation* firstImage(const Listing& listing);
  static bool containsType(const Listing& listing, std::string_view type);
};

}  // namespace platform
