#include "device/actions/PasteboardActions.h"

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/JpegCodec.h"
#include "platform/ui/images/PngCodec.h"

namespace device {

using platform::Pasteboard;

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
  const std::string_view type = representation.type;
  if (type == Pasteboard::kPlainTextType || type == "public.plain-text" ||
      type == "public.text" || type == "public.url") {
    return platform::UnicodeText::sanitizeUTF8(representation.data);
  }
  return std::nullopt;
}

std::string PasteboardActions::describeJSON() {
  auto& pasteboard = Pasteboard::general();
  const std::int64_t changeCount = pasteboard.changeCount();
  const auto items = pasteboard.items();
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("changeCount");
  writer.Int64(changeCount);
  writer.Key("items");
  writer.StartArray();
  for (const auto& item : items) {
    writer.StartArray();
    for (const auto& representation : item) {
      writer.StartObject();
      writer.Key("type");
      writer.String(representation.type.c_str());
      writer.Key("length");
      writer.Uint64(representation.data.size());
      if (const auto text = shownText(item, representation)) {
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
