#include "device/actions/PasteboardActions.h"

#include <algorithm>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/JpegCodec.h"
#include "platform/ui/images/PngCodec.h"
#include "platform/ui/pasteboard/PasteboardStream.h"

namespace device {

using platform::Pasteboard;
using platform::PasteboardStream;

namespace {

// How many times a description starts again when the pasteboard is copied over as it is read.
constexpr int kDescribeAttempts = 3;

}  // namespace

bool PasteboardActions::isTextType(std::string_view type) {
  return type == Pasteboard::kPlainTextType || type == "public.plain-text" ||
         type == "public.text" || type == "public.url";
}

std::optional<std::int64_t> PasteboardActions::copyText(const std::string& text, Marker marker) {
  platform::PasteboardItem item{{std::string(Pasteboard::kPlainTextType), text}};
  if (marker == Marker::concealed) item.push_back({std::string(Pasteboard::kConcealedType), ""});
  if (marker == Marker::transient) item.push_back({std::string(Pasteboard::kTransientType), ""});
  auto& pasteboard = Pasteboard::general();
  if (!pasteboard.setItems({item})) return std::nullopt;
  return pasteboard.changeCount();
}

std::optional<std::int64_t> PasteboardActions::copyData(std::string_view data,
                                                        std::string_view type) {
  auto& pasteboard = Pasteboard::general();
  if (!pasteboard.setData(data, type)) return std::nullopt;
  return pasteboard.changeCount();
}

std::optional<std::int64_t> PasteboardActions::copyDataFrom(platform::ReadableFile& source,
                                                            std::uint64_t length,
                                                            std::string_view type) {
  auto& pasteboard = Pasteboard::general();
  if (!pasteboard.setDataFrom(source, length, type)) return std::nullopt;
  return pasteboard.changeCount();
}

std::optional<std::string_view> PasteboardActions::imageType(std::string_view data) {
  if (platform::PngCodec::matches(data)) return Pasteboard::kPNGType;
  if (platform::JpegCodec::matches(data)) return Pasteboard::kJPEGType;
  return std::nullopt;
}

bool PasteboardActions::isConcealed(const platform::PasteboardItem& item) {
  return std::any_of(item.begin(), item.end(), [](const auto& representation) {
    return representation.type == Pasteboard::kConcealedType;
  });
}

std::optional<std::string> PasteboardActions::shownText(
    const platform::PasteboardItem& item,
    const platform::PasteboardRepresentation& representation) {
  if (isConcealed(item)) return std::nullopt;
  if (isTextType(representation.type)) {
    return platform::UnicodeText::sanitizeUTF8(representation.data);
  }
  return std::nullopt;
}

std::string PasteboardActions::describeJSON() {
  auto& pasteboard = Pasteboard::general();
  // A copy made while a text is read is described afresh, as it now is; one that keeps coming
  // leaves its count with nothing listed, as an unreadable pasteboard does.
  for (int attempt = 0; attempt < kDescribeAttempts; ++attempt) {
    if (auto described = describeStreamed(pasteboard)) return *std::move(described);
  }
  return writeDescription(pasteboard.changeCount(), {}, {});
}

std::optional<std::string> PasteboardActions::describeStreamed(Pasteboard& pasteboard) {
  platform::FileSystem& fs = pasteboard.fileSystem();
  const platform::Path& file = pasteboard.file();
  const auto status = fs.status(file);
  const auto listing = PasteboardStream::list(fs, file);
  // No file, or none that reads: what the whole read gives, the count from the header if any.
  if (!listing) return writeDescription(pasteboard.changeCount(), {}, {});
  // The size judged below is the listed file's: one copied over meanwhile is listed afresh.
  const auto listed = fs.status(file);
  if (!status || !listed || !listed->sameFileAs(*status)) return std::nullopt;
  std::uint64_t bodyBytes = 0;
  for (const auto& item : listing->items) {
    for (const auto& representation : item) bodyBytes += representation.length;
  }
  // The whole read takes none of a body shorter than its header says, or past its bound: the
  // count stays, and nothing is listed.
  if (status->size > platform::ReadLimits::kDefaultMaxBytes ||
      status->size < listing->bodyStart + bodyBytes) {
    return writeDescription(listing->changeCount, {}, {});
  }
  // Only what is shown is read: the texts of items not concealed. A picture is told by its listed
  // type and length, its bytes never read.
  std::vector<std::vector<std::optional<std::string>>> texts;
  for (const auto& item : listing->items) {
    const bool concealed =
        std::any_of(item.begin(), item.end(), [](const PasteboardStream::Representation& r) {
          return r.type == Pasteboard::kConcealedType;
        });
    auto& itemTexts = texts.emplace_back();
    for (const auto& representation : item) {
      auto& text = itemTexts.emplace_back();
      if (concealed || !isTextType(representation.type)) continue;
      const auto bytes = PasteboardStream::read(fs, file, *listing, representation);
      if (!bytes) return std::nullopt;  // copied over while it was being read
      text = platform::UnicodeText::sanitizeUTF8(*bytes);
    }
  }
  return writeDescription(listing->changeCount, listing->items, texts);
}

std::string PasteboardActions::writeDescription(
    std::int64_t changeCount, const std::vector<PasteboardStream::Item>& items,
    const std::vector<std::vector<std::optional<std::string>>>& texts) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("changeCount");
  writer.Int64(changeCount);
  writer.Key("items");
  writer.StartArray();
  for (std::size_t i = 0; i < items.size(); ++i) {
    writer.StartArray();
    for (std::size_t j = 0; j < items[i].size(); ++j) {
      const auto& representation = items[i][j];
      writer.StartObject();
      writer.Key("type");
      writer.String(representation.type.c_str());
      writer.Key("length");
      writer.Uint64(representation.length);
      if (const auto& text = texts[i][j]) {
        writer.Key("text");
        writer.String(text->data(), static_cast<rapidjson::SizeType>(text->size()));
      }
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace device
