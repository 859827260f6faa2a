#include "platform/ui/pasteboard/Pasteboard.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "platform/foundation/PerEnvironment.h"
#include "platform/foundation/UnicodeText.h"

namespace platform {
namespace {

// The file is one line of JSON naming the items' types and byte lengths, then all the bytes one
// representation after another: binary data stays binary, and one atomic write replaces it all.
//   {"changeCount":7,"items":[[{"type":"public.utf8-plain-text","length":5}]]}\nhello
// simdjson reads the header (validated, depth-bounded without recursion); RapidJSON writes it.
constexpr unsigned kFileMode = 0600;
constexpr unsigned kDirectoryMode = 0700;
// Like the App Group containers: a link planted as the pasteboard's folder or file must not send a
// copy to, or bring one from, a file outside it.
constexpr Symlinks kSymlinks = Symlinks::refuse;

constexpr std::array<std::string_view, 4> kTextTypes = {
    Pasteboard::kPlainTextType, "public.plain-text", "public.text", "public.url"};
constexpr std::array<std::string_view, 3> kImageTypes = {Pasteboard::kPNGType,
                                                         Pasteboard::kJPEGType, "public.image"};

template <std::size_t N>
const PasteboardRepresentation* firstOfTypes(const std::vector<PasteboardItem>& items,
                                             const std::array<std::string_view, N>& types) {
  for (const auto& item : items) {
    for (const auto& representation : item) {
      if (std::find(types.begin(), types.end(), representation.type) != types.end()) {
        return &representation;
      }
    }
  }
  return nullptr;
}

std::string encodeHeader(
    std::int64_t changeCount,
    const std::vector<std::vector<std::pair<std::string_view, std::uint64_t>>>& listing) {
  rapidjson::StringBuffer header;
  rapidjson::Writer<rapidjson::StringBuffer> writer(header);
  writer.StartObject();
  writer.Key("changeCount");
  writer.Int64(changeCount);
  writer.Key("items");
  writer.StartArray();
  for (const auto& item : listing) {
    writer.StartArray();
    for (const auto& [type, length] : item) {
      writer.StartObject();
      writer.Key("type");
      writer.String(type.data(), static_cast<rapidjson::SizeType>(type.size()));
      writer.Key("length");
      writer.Uint64(length);
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndArray();
  writer.EndObject();
  std::string out(header.GetString(), header.GetSize());
  out += '\n';
  return out;
}

// Files written before types were checked may name one in ill-formed UTF-8; it reads with
// U+FFFD, so no caller is ever handed a type that is not UTF-8. False for a header that is not
// the object every writer left.
bool parseHeader(simdjson::dom::parser& parser, std::string_view headerText, std::int64_t& count,
                 simdjson::dom::array& items) {
  const simdjson::padded_string headerBytes(UnicodeText::isValidUTF8(headerText)
                                                ? std::string(headerText)
                                                : UnicodeText::sanitizeUTF8(headerText));
  simdjson::dom::object header;
  if (parser.parse(headerBytes).get(header) != simdjson::SUCCESS) return false;
  return header["changeCount"].get_int64().get(count) == simdjson::SUCCESS &&
         header["items"].get_array().get(items) == simdjson::SUCCESS;
}

// The header line's bytes, read a piece at a time up to its newline and no further: its length
// follows the number of items, never the size of what was copied. None when there is no file or
// it ends before its header does.
std::optional<std::string> readHeaderLine(FileSystem& fs, const Path& location) {
  constexpr std::size_t kPiece = 1024;
  const auto file =
      fs.openForReading(location, ReadLimits{ReadLimits::kDefaultMaxBytes, kSymlinks});
  if (!file) return std::nullopt;
  std::string header;
  std::array<char, kPiece> piece{};
  for (;;) {
    const auto got = file->read(piece.data(), piece.size());
    if (!got || *got == 0) return std::nullopt;
    const std::string_view read(piece.data(), *got);
    const std::size_t newline = read.find('\n');
    header.append(read.substr(0, newline));
    if (newline != std::string_view::npos) return header;
  }
}

}  // namespace

Pasteboard& Pasteboard::general() {
  // Never destroyed: other threads may still use a pasteboard while the process exits.
  static auto* generals = new PerEnvironment<Pasteboard>([](const Environment& environment) {
    return std::make_unique<Pasteboard>(*environment.fs, fileIn(environment.deviceRoot));
  });
  return generals->get();
}

Path Pasteboard::fileIn(const Path& deviceRoot) {
  return deviceRoot / "Pasteboard" / "general.pasteboard";
}

Pasteboard::Pasteboard(FileSystem& fs, Path file)
    : fs_(fs), file_(std::move(file)), coordinator_(fs) {}

Pasteboard::Contents Pasteboard::readAt(const Path& location) {
  Contents contents;
  const auto bytes = fs_.readFile(location, ReadLimits{ReadLimits::kDefaultMaxBytes, kSymlinks});
  if (!bytes) return contents;
  const std::size_t newline = bytes->find('\n');
  if (newline == std::string::npos) return contents;
  simdjson::dom::parser parser;
  std::int64_t count = 0;
  simdjson::dom::array items;
  if (!parseHeader(parser, std::string_view(bytes->data(), newline), count, items)) {
    return contents;
  }
  // A damaged body loses the items but keeps the count, so writers still move it on.
  contents.changeCount = count;
  std::size_t offset = newline + 1;
  std::vector<PasteboardItem> parsed;
  for (const simdjson::dom::element item : items) {
    simdjson::dom::array entries;
    if (item.get_array().get(entries) != simdjson::SUCCESS) return contents;
    PasteboardItem representations;
    for (const simdjson::dom::element entry : entries) {
      std::string_view type;
      std::uint64_t length = 0;
      if (entry["type"].get_string().get(type) != simdjson::SUCCESS ||
          entry["length"].get_uint64().get(length) != simdjson::SUCCESS) {
        return contents;
      }
      if (length > bytes->size() - offset) return contents;
      representations.push_back(
          {std::string(type), bytes->substr(offset, static_cast<std::size_t>(length))});
      offset += static_cast<std::size_t>(length);
    }
    parsed.push_back(std::move(representations));
  }
  contents.items = std::move(parsed);
  return contents;
}

std::int64_t Pasteboard::readCountAt(const Path& location) {
  // The count leads the file, so a poller that finds it unchanged has read a few hundred bytes of
  // a pasteboard that may hold a screenshot of megabytes.
  const auto header = readHeaderLine(fs_, location);
  if (!header) return 0;
  simdjson::dom::parser parser;
  std::int64_t count = 0;
  simdjson::dom::array items;
  return parseHeader(parser, *header, count, items) ? count : 0;
}

Pasteboard::Contents Pasteboard::read() {
  Contents contents;
  coordinator_.coordinateReading(file_, [&](const Path& location) { contents = readAt(location); });
  return contents;
}

std::int64_t Pasteboard::changeCount() {
  std::int64_t count = 0;
  coordinator_.coordinateReading(file_,
                                 [&](const Path& location) { count = readCountAt(location); });
  return count;
}

Pasteboard::Contents Pasteboard::contents() { return read(); }

std::vector<PasteboardItem> Pasteboard::items() {
  return read().items;
}

std::optional<std::string> Pasteboard::string() {
  return stringIn(read().items);
}

std::optional<Image> Pasteboard::image() {
  return imageIn(read().items);
}

bool Pasteboard::containsType(std::string_view type) {
  return containsTypeIn(read().items, type);
}

std::optional<std::string> Pasteboard::stringIn(const std::vector<PasteboardItem>& items) {
  const auto* text = firstOfTypes(items, kTextTypes);
  if (!text) return std::nullopt;
  return UnicodeText::sanitizeUTF8(text->data);
}

std::optional<Image> Pasteboard::imageIn(const std::vector<PasteboardItem>& items) {
  return imageIn(items, Image::kMaxPixelCount);
}

std::optional<Image> Pasteboard::imageIn(const std::vector<PasteboardItem>& items,
                                         std::uint64_t maxPixels) {
  const std::string* data = imageDataIn(items);
  if (!data) return std::nullopt;
  return Image::fromData(*data, maxPixels);
}

std::optional<std::uint64_t> Pasteboard::imagePixelCountIn(
    const std::vector<PasteboardItem>& items) {
  const std::string* data = imageDataIn(items);
  if (!data) return std::nullopt;
  return Image::declaredPixelCount(*data);
}

const std::string* Pasteboard::imageDataIn(const std::vector<PasteboardItem>& items) {
  const auto* image = firstOfTypes(items, kImageTypes);
  return image ? &image->data : nullptr;
}

bool Pasteboard::containsTypeIn(const std::vector<PasteboardItem>& items, std::string_view type) {
  for (const auto& item : items) {
    for (const auto& representation : item) {
      if (representation.type == type) return true;
    }
  }
  return false;
}

bool Pasteboard::setString(std::string_view text) {
  return setItems({{{std::string(kPlainTextType), std::string(text)}}});
}

bool Pasteboard::setImage(const Image& image) {
  auto png = image.pngRepresentation();
  if (!png) return false;
  return setItems({{{std::string(kPNGType), std::move(*png)}}});
}

bool Pasteboard::setData(std::string_view data, std::string_view type) {
  if (!UnicodeText::isValidUTF8(type)) return false;
  // Appended from the caller's bytes: a picture's many MiB are not copied into an item first.
  return write({{{type, data.size()}}}, [&](AtomicFile& file) { return file.append(data); });
}

bool Pasteboard::setDataFrom(ReadableFile& source, std::uint64_t length, std::string_view type) {
  if (!UnicodeText::isValidUTF8(type)) return false;
  return write({{{type, length}}}, [&](AtomicFile& file) {
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    const auto piece = std::make_unique<char[]>(kPiece);
    std::uint64_t left = length;
    while (left > 0) {
      const auto got =
          source.read(piece.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)));
      if (!got || *got == 0) return false;
      if (!file.append(std::string_view(piece.get(), *got))) return false;
      left -= *got;
    }
    // Bytes past the length the header names would mean the source changed while it was copied:
    // what was written is then neither its old content nor its new one.
    char past = 0;
    const auto more = source.read(&past, 1);
    return more && *more == 0;
  });
}

bool Pasteboard::setItems(const std::vector<PasteboardItem>& items) {
  // A type names a kind of content for every reader; one that is not text names nothing.
  Listing listing;
  for (const auto& item : items) {
    auto& listed = listing.emplace_back();
    for (const auto& representation : item) {
      if (!UnicodeText::isValidUTF8(representation.type)) return false;
      listed.emplace_back(representation.type, representation.data.size());
    }
  }
  return write(listing, [&](AtomicFile& file) {
    for (const auto& item : items) {
      for (const auto& representation : item) {
        if (!file.append(representation.data)) return false;
      }
    }
    return true;
  });
}

bool Pasteboard::write(const Listing& listing, const std::function<bool(AtomicFile&)>& body) {
  const Path directory = file_.parent_path();
  if (!fs_.createDirectory(directory, true, kDirectoryMode)) return false;
  bool written = false;
  coordinator_.coordinateWriting(file_, [&](const Path& location) {
    // The count wraps past the largest value to 1: readers only compare it for a change, and 0
    // stays the count of a pasteboard that never had a copy.
    const std::int64_t current = readCountAt(location);
    const std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? 1 : current + 1;
    // No other writer of the pasteboard can be running now: what a killed one left is garbage.
    removeStaleTemporaries(fs_, location);
    auto file = AtomicFile::begin(fs_, location, kFileMode, kSymlinks);
    // Uncommitted, the temporary is removed with `file` and the old content stays.
    written = file && file->append(encodeHeader(next, listing)) && body(*file) && file->commit();
  });
  return written;
}

}  // namespace platform
