/*
 * Reads a file made of one JSON header line followed by raw bytes, without loading the body to
 * learn what it holds. The header gives types and lengths; offsets are computed by adding the
 * lengths up in order. Callers list the file first, pick a representation from that listing, then
 * open or read it. Opening parses the header again and compares it with the caller's listing, so a
 * stale listing yields nothing rather than bytes from the wrong place. No state is kept between
 * calls.
 */
#include "platform/ui/pasteboard/PasteboardStream.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/foundation/UnicodeText.h"
#include "platform/ui/pasteboard/Pasteboard.h"

namespace platform {
namespace {

// As Pasteboard reads the same file: no link stands in for it or its folder.
const ReadLimits kLimits{ReadLimits::kDefaultMaxBytes, Symlinks::refuse};

constexpr std::array<std::string_view, 4> kTextTypes = {
    Pasteboard::kPlainTextType, "public.plain-text", "public.text", "public.url"};
constexpr std::array<std::string_view, 3> kImageTypes = {Pasteboard::kPNGType,
                                                         Pasteboard::kJPEGType, "public.image"};

constexpr std::size_t kPiece = 64 << 10;

// File order decides, not the order of `types`: if a URL entry precedes a plain-text one, the URL
// is returned. The pointer leads into `listing`, so it is good only while that listing lives
// unchanged.
template <std::size_t N>
const PasteboardStream::Representation* firstOf(const PasteboardStream::Listing& listing,
                                                const std::array<std::string_view, N>& types) {
  for (const auto& item : listing.items) {
    for (const auto& representation : item) {
      if (std::find(types.begin(), types.end(), representation.type) != types.end()) {
        return &representation;
      }
    }
  }
  return nullptr;
}

// The file opened and its header line read: the listing, and the file positioned just past the
// line with whatever of the body came with it kept in `spill`.
struct Opened {
  std::unique_ptr<ReadableFile> file;
  PasteboardStream::Listing listing;
  std::string spill;
};

std::optional<PasteboardStream::Listing> parse(std::string_view headerText, std::uint64_t start) {
  // simdjson needs padding after its input and rejects invalid UTF-8, so the header is copied,
  // with stray bytes replaced first. Otherwise one bad byte in a type name would lose the whole
  // listing.
  const simdjson::padded_string headerBytes(UnicodeText::isValidUTF8(headerText)
                                                ? std::string(headerText)
                                                : UnicodeText::sanitizeUTF8(headerText));
  simdjson::dom::parser parser;
  simdjson::dom::object header;
  if (parser.parse(headerBytes).get(header) != simdjson::SUCCESS) return std::nullopt;
  PasteboardStream::Listing listing;
  listing.bodyStart = start;
  simdjson::dom::array items;
  if (header["changeCount"].get_int64().get(listing.changeCount) != simdjson::SUCCESS ||
      header["items"].get_array().get(items) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  // Runs on across items, not restarting at each: lengths 5 and 10 in one item and 3 in the next
  // get offsets 0, 5 and 15.
  std::uint64_t offset = 0;
  for (const simdjson::dom::element item : items) {
    simdjson::dom::array entries;
    if (item.get_array().get(entries) != simdjson::SUCCESS) return std::nullopt;
    PasteboardStream::Item representations;
    for (const simdjson::dom::element entry : entries) {
      std::string_view type;
      std::uint64_t length = 0;
      // One entry with a missing field, a negative length or one above the limit rejects the
      // entire listing, since later offsets depend on it.
      if (entry["type"].get_string().get(type) != simdjson::SUCCESS ||
          entry["length"].get_uint64().get(length) != simdjson::SUCCESS ||
          length > ReadLimits::kDefaultMaxBytes) {
        return std::nullopt;
      }
      // The type is copied because simdjson's view points into the parser, which dies on return.
      representations.push_back({std::string(type), offset, length});
      offset += length;
    }
    listing.items.push_back(std::move(representations));
  }
  return listing;
}

std::optional<Opened> openFile(FileSystem& fs, const Path& path) {
  Opened opened;
  opened.file = fs.openForReading(path, kLimits);
  if (!opened.file) return std::nullopt;
  std::string head;
  std::size_t newline = std::string::npos;
  while (newline == std::string::npos) {
    // Checked before a read, so a header may pass the limit by up to one piece before it is
    // refused.
    if (head.size() > PasteboardStream::kMaxHeaderBytes) return std::nullopt;
    const std::size_t before = head.size();
    head.resize(before + kPiece);
    const auto n = opened.file->read(head.data() + before, kPiece);
    // The file ended or failed before a newline came, so there is no complete header.
    if (!n || *n == 0) return std::nullopt;
    head.resize(before + *n);
    // Earlier pieces are known to hold no newline, so the search starts at the new bytes.
    newline = head.find('\n', before);
  }
  auto listing = parse(std::string_view(head).substr(0, newline), newline + 1);
  if (!listing) return std::nullopt;
  opened.listing = std::move(*listing);
  // With the newline at index 200 and 65536 bytes read, the body starts at 201 and 65335 bytes of
  // it are kept here.
  opened.spill = head.substr(newline + 1);
  return opened;
}

// One representation's bytes out of the body: those before it are passed over (read only as far as
// the header's piece brought them), those after it are never read.
class RepresentationFile final : public ReadableFile {
 public:
  RepresentationFile(Opened opened, std::uint64_t offset, std::uint64_t length)
      : opened_(std::move(opened)), skip_(offset), left_(length) {}

  std::optional<std::size_t> read(char* into, std::size_t room) override {
    // Skipping waits for the first read and uses up the spill before moving the file: with 100
    // spilled bytes and an offset of 150, the file skips 50.
    if (skip_ > 0) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(skip_, spillLeft()));
      spillAt_ += n;
      skip_ -= n;
      // A body that ends before the representation reads as one that ends within it.
      if (skip_ > 0 && !opened_.file->skip(skip_)) return std::nullopt;
      skip_ = 0;
    }
    if (left_ == 0 || room == 0) return 0;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(room, left_));
    if (spillLeft() > 0) {
      const std::size_t n = std::min(want, spillLeft());
      std::memcpy(into, opened_.spill.data() + spillAt_, n);
      spillAt_ += n;
      left_ -= n;
      // May be less than asked for, as one call never joins spill and file; callers must loop.
      return n;
    }
    // The spill is used up here, so the file already stands at the next wanted byte.
    const auto n = opened_.file->read(into, want);
    if (n) left_ -= *n;
    return n;
  }

 private:
  std::size_t spillLeft() const { return opened_.spill.size() - spillAt_; }

  Opened opened_;
  std::size_t spillAt_ = 0;
  std::uint64_t skip_;
  std::uint64_t left_;
};

}  // namespace

std::optional<PasteboardStream::Listing> PasteboardStream::list(FileSystem& fs, const Path& file) {
  auto opened = openFile(fs, file);
  if (!opened) return std::nullopt;
  return std::move(opened->listing);
}

// `representation` must come from `listing`; its offset and length are used as given.
std::unique_ptr<ReadableFile> PasteboardStream::open(FileSystem& fs, const Path& file,
                                                     const Listing& listing,
                                                     const Representation& representation) {
  auto opened = openFile(fs, file);
  // Writes replace the whole file, so the same listing means the same content.
  if (!opened || opened->listing != listing) return nullptr;
  return std::make_unique<RepresentationFile>(std::move(*opened), representation.offset,
                                              representation.length);
}

std::optional<std::string> PasteboardStream::read(FileSystem& fs, const Path& file,
                                                  const Listing& listing,
                                                  const Representation& representation) {
  auto stream = open(fs, file, listing, representation);
  if (!stream) return std::nullopt;
  std::string bytes(std::size_t(representation.length), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto n = stream->read(bytes.data() + got, bytes.size() - got);
    // An early end gives nothing rather than a partial value. A zero length never enters the loop
    // and gives an empty string.
    if (!n || *n == 0) return std::nullopt;
    got += *n;
  }
  return bytes;
}

const PasteboardStream::Representation* PasteboardStream::firstText(const Listing& listing) {
  return firstOf(listing, kTextTypes);
}

const PasteboardStream::Representation* PasteboardStream::firstImage(const Listing& listing) {
  return firstOf(listing, kImageTypes);
}

bool PasteboardStream::containsType(const Listing& listing, std::string_view type) {
  for (const auto& item : listing.items) {
    for (const auto& representation : item) {
      if (representation.type == type) return true;
    }
  }
  return false;
}

}  // namespace platform
