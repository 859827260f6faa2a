#include "store/ClipItemCoding.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace store {
namespace {

// Validating the encoding makes a record holding ill-formed UTF-8 an encoding failure instead of
// an index no reader can parse.
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::CrtAllocator,
                                     rapidjson::kWriteValidateEncodingFlag>;

bool writeString(JsonWriter& writer, std::string_view value) {
  return writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

bool writeOptional(JsonWriter& writer, const char* key, const std::optional<std::string>& value) {
  if (!value) return true;
  return writer.Key(key) && writeString(writer, *value);
}

bool writeRecord(JsonWriter& writer, const ClipItem& item) {
  const double createdAt = item.createdAt.sinceReferenceDate;
  if (!std::isfinite(createdAt)) return false;
  // Shortest text that reads back to the same double.
  char number[64];
  auto printed = std::to_chars(number, number + sizeof number, createdAt);
  if (printed.ec != std::errc()) return false;
  // "-0" would read back as the integer 0 and lose its sign.
  if (createdAt == 0 && std::signbit(createdAt)) printed.ptr = std::copy_n("-0.0", 4, number);
  const std::string id = item.id.uuidString();
  const std::string_view kind = rawValue(item.kind);
  return writer.StartObject() && writer.Key("id") && writeString(writer, id) &&
         writer.Key("kind") && writeString(writer, kind) && writer.Key("createdAt") &&
         writer.RawValue(number, static_cast<std::size_t>(printed.ptr - number),
                         rapidjson::kNumberType) &&
         writeOptional(writer, "sourceApp", item.sourceApp) &&
         writeOptional(writer, "text", item.text) &&
         writeOptional(writer, "payloadFileName", item.payloadFileName) &&
         writeOptional(writer, "thumbnailFileName", item.thumbnailFileName) &&
         writeOptional(writer, "originalFileName", item.originalFileName) &&
         writeOptional(writer, "typeIdentifier", item.typeIdentifier) &&
         writer.Key("byteCount") && writer.Int64(item.byteCount) && writer.EndObject();
}

std::optional<std::string> take(rapidjson::StringBuffer& buffer) {
  return std::string(buffer.GetString(), buffer.GetSize());
}

enum class Field { id, kind, createdAt, sourceApp, text, payload, thumbnail, original, type, bytes,
                   unknown };

Field fieldFor(std::string_view key) {
  switch (key.size()) {
    case 2: return key == "id" ? Field::id : Field::unknown;
    case 4:
      if (key == "kind") return Field::kind;
      return key == "text" ? Field::text : Field::unknown;
    case 9:
      if (key == "createdAt") return Field::createdAt;
      if (key == "sourceApp") return Field::sourceApp;
      return key == "byteCount" ? Field::bytes : Field::unknown;
    case 14: return key == "typeIdentifier" ? Field::type : Field::unknown;
    case 15: return key == "payloadFileName" ? Field::payload : Field::unknown;
    case 16: return key == "originalFileName" ? Field::original : Field::unknown;
    case 17: return key == "thumbnailFileName" ? Field::thumbnail : Field::unknown;
    default: return Field::unknown;
  }
}

// Reads an optional string: null is no value, any other non-string fails the record.
bool readOptionalString(simdjson::dom::element value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  out.emplace(text);
  return true;
}

bool readRecord(simdjson::dom::element value, ClipItem& item) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  bool hasId = false, hasKind = false, hasCreatedAt = false, hasBytes = false;
  for (const auto field : object) {
    const simdjson::dom::element v = field.value;
    switch (fieldFor(field.key)) {
      case Field::id: {
        std::string_view text;
        if (v.get_string().get(text) != simdjson::SUCCESS) return false;
        const auto id = platform::UUID::fromString(text);
        if (!id) return false;
        item.id = *id;
        hasId = true;
        break;
      }
      case Field::kind: {
        std::string_view text;
        if (v.get_string().get(text) != simdjson::SUCCESS) return false;
        const auto kind = clipKindFromRawValue(text);
        if (!kind) return false;
        item.kind = *kind;
        hasKind = true;
        break;
      }
      case Field::createdAt: {
        double seconds = 0;
        if (v.get_double().get(seconds) != simdjson::SUCCESS) return false;
        item.createdAt = platform::Date{seconds};
        hasCreatedAt = true;
        break;
      }
      case Field::bytes: {
        std::int64_t bytes = 0;
        if (v.get_int64().get(bytes) != simdjson::SUCCESS) return false;
        item.byteCount = bytes;
        hasBytes = true;
        break;
      }
      case Field::sourceApp:
        if (!readOptionalString(v, item.sourceApp)) return false;
        break;
      case Field::text:
        if (!readOptionalString(v, item.text)) return false;
        break;
      case Field::payload:
        if (!readOptionalString(v, item.payloadFileName)) return false;
        break;
      case Field::thumbnail:
        if (!readOptionalString(v, item.thumbnailFileName)) return false;
        break;
      case Field::original:
        if (!readOptionalString(v, item.originalFileName)) return false;
        break;
      case Field::type:
        if (!readOptionalString(v, item.typeIdentifier)) return false;
        break;
      case Field::unknown:
        break;
    }
  }
  return hasId && hasKind && hasCreatedAt && hasBytes;
}

// Parses the whole document (validating all of it, UTF-8 included) or fails.
std::optional<simdjson::dom::element> parseDocument(std::string& json) {
  // One parser per thread keeps its buffers between reads of a large index.
  thread_local simdjson::dom::parser parser;
  if (json.capacity() - json.size() < simdjson::SIMDJSON_PADDING) {
    json.reserve(json.size() + simdjson::SIMDJSON_PADDING);
  }
  simdjson::dom::element root;
  if (parser.parse(json.data(), json.size(), /*realloc_if_needed=*/false).get(root) !=
      simdjson::SUCCESS) {
    return std::nullopt;
  }
  return root;
}

}  // namespace

std::optional<std::string> encodeClipItem(const ClipItem& item) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  if (!writeRecord(writer, item)) return std::nullopt;
  return take(buffer);
}

std::optional<std::string> encodeClipItems(std::span<const ClipItem> items) {
  rapidjson::StringBuffer buffer(nullptr, items.size() * 256 + 16);
  JsonWriter writer(buffer);
  if (!writer.StartArray()) return std::nullopt;
  for (const ClipItem& item : items) {
    if (!writeRecord(writer, item)) return std::nullopt;
  }
  if (!writer.EndArray()) return std::nullopt;
  return take(buffer);
}

std::optional<ClipItem> decodeClipItem(std::string json) {
  const auto root = parseDocument(json);
  ClipItem item;
  if (!root || !readRecord(*root, item)) return std::nullopt;
  return item;
}

std::optional<std::vector<ClipItem>> decodeClipItems(std::string json) {
  const auto root = parseDocument(json);
  if (!root) return std::nullopt;
  simdjson::dom::array array;
  if (root->get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  std::vector<ClipItem> items;
  items.reserve(array.size());  // a count the parser kept (saturates on huge arrays)
  for (const simdjson::dom::element element : array) {
    if (!readRecord(element, items.emplace_back())) return std::nullopt;
  }
  return items;
}

}  // namespace store
