#include "store/ClipItemCoding.h"

// Lets the writer skip runs of plain characters sixteen at a time.
#if defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace store {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Strings of records just decoded by simdjson are valid UTF-8 already; only records made in this
// process need the check.
enum class Check { utf8, none };

bool writeString(JsonWriter& writer, std::string_view value, Check check) {
  // Ill-formed UTF-8 would make an index no reader can parse, so it fails the encoding instead.
  // (simdjson's validator is many times faster than the writer's own per-character check.)
  if (check == Check::utf8 && !simdjson::validate_utf8(value.data(), value.size())) return false;
  return writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

bool writeKey(JsonWriter& writer, std::string_view key) {
  return writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

bool writeOptional(JsonWriter& writer, std::string_view key,
                   const std::optional<std::string>& value, Check check) {
  if (!value) return true;
  return writeKey(writer, key) && writeString(writer, *value, check);
}

bool writeRecord(JsonWriter& writer, const ClipItem& item, Check check = Check::utf8) {
  const double createdAt = item.createdAt.sinceReferenceDate;
  if (!std::isfinite(createdAt)) return false;
  // Shortest text that reads back to the same double.
  char number[64];
  auto printed = std::to_chars(number, number + sizeof number, createdAt);
  if (printed.ec != std::errc()) return false;
  // "-0" would read back as the integer 0 and lose its sign.
  if (createdAt == 0 && std::signbit(createdAt)) printed.ptr = std::copy_n("-0.0", 4, number);
  std::array<char, 36> id;
  item.id.writeString(id);
  return writer.StartObject() && writeKey(writer, "id") &&
         writeString(writer, std::string_view(id.data(), id.size()), Check::none) &&
         writeKey(writer, "kind") && writeString(writer, rawValue(item.kind), Check::none) &&
         writeKey(writer, "createdAt") &&
         writer.RawValue(number, static_cast<std::size_t>(printed.ptr - number),
                         rapidjson::kNumberType) &&
         writeOptional(writer, "sourceApp", item.sourceApp, check) &&
         writeOptional(writer, "text", item.text, check) &&
         writeOptional(writer, "payloadFileName", item.payloadFileName, check) &&
         writeOptional(writer, "thumbnailFileName", item.thumbnailFileName, check) &&
         writeOptional(writer, "originalFileName", item.originalFileName, check) &&
         writeOptional(writer, "typeIdentifier", item.typeIdentifier, check) &&
         writeKey(writer, "byteCount") && writer.Int64(item.byteCount) && writer.EndObject();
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
  // Reuses the string's buffer when one record object is refilled record after record.
  if (out) {
    out->assign(text);
  } else {
    out.emplace(text);
  }
  return true;
}

std::optional<std::string>* optionalFor(ClipItem& item, Field field) {
  switch (field) {
    case Field::sourceApp: return &item.sourceApp;
    case Field::text: return &item.text;
    case Field::payload: return &item.payloadFileName;
    case Field::thumbnail: return &item.thumbnailFileName;
    case Field::original: return &item.originalFileName;
    case Field::type: return &item.typeIdentifier;
    default: return nullptr;
  }
}

constexpr Field kOptionalFields[] = {Field::sourceApp, Field::text,     Field::payload,
                                     Field::thumbnail, Field::original, Field::type};

unsigned bit(Field field) { return 1u << static_cast<unsigned>(field); }

// Fills `item` from one record object. `item` may hold an earlier record: every field is set or
// cleared, so one object can be refilled record after record without new allocations.
bool readRecord(simdjson::dom::element value, ClipItem& item) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  unsigned seen = 0;
  for (const auto field : object) {
    const simdjson::dom::element v = field.value;
    const Field which = fieldFor(field.key);
    switch (which) {
      case Field::id: {
        std::string_view text;
        if (v.get_string().get(text) != simdjson::SUCCESS) return false;
        const auto id = platform::UUID::fromString(text);
        if (!id) return false;
        item.id = *id;
        break;
      }
      case Field::kind: {
        std::string_view text;
        if (v.get_string().get(text) != simdjson::SUCCESS) return false;
        const auto kind = clipKindFromRawValue(text);
        if (!kind) return false;
        item.kind = *kind;
        break;
      }
      case Field::createdAt: {
        double seconds = 0;
        if (v.get_double().get(seconds) != simdjson::SUCCESS) return false;
        item.createdAt = platform::Date{seconds};
        break;
      }
      case Field::bytes: {
        std::int64_t bytes = 0;
        if (v.get_int64().get(bytes) != simdjson::SUCCESS) return false;
        item.byteCount = bytes;
        break;
      }
      case Field::unknown:
        continue;
      default:
        if (!readOptionalString(v, *optionalFor(item, which))) return false;
        break;
    }
    seen |= bit(which);
  }
  for (const Field optional : kOptionalFields) {
    if (!(seen & bit(optional))) optionalFor(item, optional)->reset();
  }
  const unsigned required = bit(Field::id) | bit(Field::kind) | bit(Field::createdAt) |
                            bit(Field::bytes);
  return (seen & required) == required;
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

bool forEachClipItem(std::string json, const std::function<bool(const ClipItem&)>& visit) {
  const auto root = parseDocument(json);
  if (!root) return false;
  simdjson::dom::array array;
  if (root->get_array().get(array) != simdjson::SUCCESS) return false;
  ClipItem item;
  for (const simdjson::dom::element element : array) {
    if (!readRecord(element, item) || !visit(item)) return false;
  }
  return true;
}

std::optional<std::vector<ClipItem>> decodeClipItems(std::string json) {
  const auto root = parseDocument(json);
  if (!root) return std::nullopt;
  simdjson::dom::array array;
  if (root->get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  std::vector<ClipItem> items;
  items.reserve(array.size());  // the parser's count (it saturates only past 16 million)
  for (const simdjson::dom::element element : array) {
    if (!readRecord(element, items.emplace_back())) return std::nullopt;
  }
  return items;
}

std::optional<std::string> prependClipItem(const ClipItem& front, std::string json) {
  rapidjson::StringBuffer buffer(nullptr, json.size() + 1024);
  JsonWriter writer(buffer);
  if (!writer.StartArray() || !writeRecord(writer, front)) return std::nullopt;
  const bool rewritten = forEachClipItem(
      std::move(json), [&](const ClipItem& item) { return writeRecord(writer, item, Check::none); });
  if (!rewritten || !writer.EndArray()) return std::nullopt;
  return take(buffer);
}

}  // namespace store
