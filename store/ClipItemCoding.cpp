#include "store/ClipItemCoding.h"

#include <rapidjson/writer.h>
#include <simdjson.h>

#if defined(__SSE2__)
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/foundation/HugePages.h"
#include "store/BigIntegerLiterals.h"
#include "store/JsonArraySlices.h"
#include "store/JsonPlainRun.h"
#include "store/WrittenRecord.h"

namespace store::coding {

// Lets the writer put its output straight into the string that is handed back, with no copy at
// the end (an index can be hundreds of megabytes). The string is grown ahead of the writer, which
// then stores characters without checks; `finish` cuts it to what was written.
class StringOutput {
 public:
  using Ch = char;
  explicit StringOutput(std::string& out, std::size_t expected = 0) : out_(out) {
    out_.clear();
    out_.reserve(std::max<std::size_t>(expected, 64));
    platform::HugePages::advise(out_.data(), out_.capacity());
    out_.resize(std::max<std::size_t>(expected, 64));
  }
  void reserve(std::size_t count) {
    if (out_.size() - used_ < count) out_.resize(std::max(used_ + count, 2 * out_.size()));
  }
  void putUnsafe(char c) { out_[used_++] = c; }
  void append(const char* data, std::size_t count) {
    reserve(count);
    std::copy_n(data, count, out_.data() + used_);
    used_ += count;
  }
  void Put(char c) {
    reserve(1);
    putUnsafe(c);
  }
  void Flush() {}
  std::string& finish() {
    out_.resize(used_);
    return out_;
  }
  // What was written since the last `drop`, to be handed on a piece at a time.
  std::string_view pending() const { return std::string_view(out_.data(), used_); }
  void drop() { used_ = 0; }

 private:
  std::string& out_;
  std::size_t used_ = 0;
};

// The writer's hooks for reserving room and putting a character into room reserved, found by
// argument-dependent lookup.
inline void PutReserve(StringOutput& stream, std::size_t count) { stream.reserve(count); }
inline void PutUnsafe(StringOutput& stream, char c) { stream.putUnsafe(c); }

}  // namespace store::coding

// Copies the run of characters that need no escaping in one go and stops at the first that does
// (any byte below 0x20, a quote or a backslash), for the writer to escape. RapidJSON's own SIMD
// version of this (for its StringBuffer) lets 0x1A to 0x1F through unescaped in Debian's 1.1.0.
template <>
inline bool rapidjson::Writer<store::coding::StringOutput>::ScanWriteUnescapedString(
    StringStream& is, std::size_t length) {
  const char* const start = is.src_;
  const char* const end = is.head_ + length;
  const char* const p = store::coding::plainRun(start, end);
  os_->append(start, static_cast<std::size_t>(p - start));
  is.src_ = p;
  return p != end;
}

namespace store {
namespace {

using coding::StringOutput;
using JsonWriter = rapidjson::Writer<StringOutput>;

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
  char number[kCreatedAtChars];
  const char* const numberEnd = writeCreatedAt(item.createdAt.sinceReferenceDate, number);
  if (!numberEnd) return false;
  std::array<char, 36> id;
  item.id.writeString(id);
  return writer.StartObject() && writeKey(writer, "id") &&
         writeString(writer, std::string_view(id.data(), id.size()), Check::none) &&
         writeKey(writer, "kind") && writeString(writer, rawValue(item.kind), Check::none) &&
         writeKey(writer, "createdAt") &&
         writer.RawValue(number, static_cast<std::size_t>(numberEnd - number),
                         rapidjson::kNumberType) &&
         writeOptional(writer, "sourceApp", item.sourceApp, check) &&
         writeOptional(writer, "text", item.text, check) &&
         writeOptional(writer, "payloadFileName", item.payloadFileName, check) &&
         writeOptional(writer, "thumbnailFileName", item.thumbnailFileName, check) &&
         writeOptional(writer, "originalFileName", item.originalFileName, check) &&
         writeOptional(writer, "typeIdentifier", item.typeIdentifier, check) &&
         writeKey(writer, "byteCount") && writer.Int64(item.byteCount) && writer.EndObject();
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

// Documents larger than this are parsed a run of records at a time, so memory for the parse stays
// small beside the index itself, which is held whole here anyway: larger runs than a streamed
// read's, for fewer of them.
constexpr std::size_t kSliceBytes = std::size_t{1} << 20;
// A parser that grew past this (a huge record, or a large document that is not a plain array)
// gives its memory back after the read.
constexpr std::size_t kKeptParserCapacity = 4 * kSliceBytes;

// A run ends at the first record boundary past its size: room for a long last record on top of it.
constexpr std::size_t kRunSlack = 64 * 1024;

// The parser and the document it parses into, kept apart so that both can be given their room
// before a parse (the parser would grow each to the exact size of every longer run, in fresh
// memory each time).
struct ThreadParser {
  simdjson::dom::parser parser;
  simdjson::dom::document document;
};

ThreadParser& threadParser() {
  // One parser per thread keeps its buffers from one read to the next.
  thread_local ThreadParser parser;
  return parser;
}

// Room for documents of `bytes` at once. A failure is left to the parse: it asks for the memory
// again and fails the read when it cannot have it.
void reserveParser(std::size_t bytes) {
  ThreadParser& thread = threadParser();
  if (thread.parser.capacity() < bytes) {
    [[maybe_unused]] const auto error = thread.parser.allocate(bytes);
  }
  if (thread.document.capacity() < bytes) {
    [[maybe_unused]] const auto error = thread.document.allocate(bytes);
  }
}

struct ParserTrim {
  ~ParserTrim() {
    ThreadParser& thread = threadParser();
    if (thread.parser.capacity() > kKeptParserCapacity ||
        thread.document.capacity() > kKeptParserCapacity) {
      thread = ThreadParser();
    }
  }
};

// Parses `size` bytes at `data`, which must be followed by SIMDJSON_PADDING readable bytes,
// validating all of it (UTF-8 included). simdjson refuses integer literals beyond 64 bits; only
// then is the text read again with those literals made decimals, so they read as the nearest
// double (or fail where an integer is needed) instead of failing the whole index.
bool parsePadded(const char* data, std::size_t size, simdjson::dom::element& root) {
  ThreadParser& thread = threadParser();
  simdjson::dom::parser& parser = thread.parser;
  const auto error =
      parser.parse_into_document(thread.document, data, size, /*realloc_if_needed=*/false)
          .get(root);
  if (error != simdjson::NUMBER_ERROR) return error == simdjson::SUCCESS;
  auto widened = widenBigIntegerLiterals(std::string_view(data, size));
  if (!widened) return false;
  widened->reserve(widened->size() + simdjson::SIMDJSON_PADDING);
  return parser.parse_into_document(thread.document, widened->data(), widened->size(), false)
             .get(root) == simdjson::SUCCESS;
}

// Parses "[" + run + "]" (run: the text between `from` and `to`) into `array`, in place: the byte
// before the run (the array's '[' or the comma that ended the run before) and the one after it
// (a comma or the array's ']') are made brackets while the parser reads, then put back. `json`
// must have the parser's padding readable past its end. The parsed values keep no pointer into it.
bool parseRun(std::string& json, std::size_t from, std::size_t to, simdjson::dom::array& array) {
  const std::size_t start = from - 1;
  const char before = json[start];
  const char after = json[to];
  json[start] = '[';
  json[to] = ']';
  simdjson::dom::element root;
  const bool parsed = parsePadded(json.data() + start, to - start + 1, root) &&
                      root.get_array().get(array) == simdjson::SUCCESS;
  json[start] = before;
  json[to] = after;
  return parsed;
}

// Calls `expect` once with the number of elements expected, then `visit` with every element of the
// top-level array `json` in order. False when `json` is not one valid JSON array, or as soon as
// `visit` answers false.
template <typename Expect, typename Visit>
bool forEachElement(std::string& json, Expect expect, Visit visit,
                    std::size_t sliceBytes = kSliceBytes) {
  const ParserTrim trim;
  if (json.capacity() - json.size() < simdjson::SIMDJSON_PADDING) {
    // Files are read with room to spare; only a string made some other way needs this copy.
    json.reserve(json.size() + simdjson::SIMDJSON_PADDING);
  }
  std::optional<JsonArraySlices> slices;
  if (json.size() > sliceBytes) slices = JsonArraySlices::of(json);
  if (!slices) {
    simdjson::dom::element root;
    simdjson::dom::array array;
    if (!parsePadded(json.data(), json.size(), root) ||
        root.get_array().get(array) != simdjson::SUCCESS) {
      return false;
    }
    expect(array.size());  // the parser's count saturates only past 16 million
    for (const simdjson::dom::element element : array) {
      if (!visit(element)) return false;
    }
    return true;
  }
  expect(slices->elementsHint(json));
  reserveParser(sliceBytes + kRunSlack);
  // Each run starts at a true boundary: the first after '[', each later one after a comma that
  // ended a run that parsed.
  for (std::size_t from = slices->open + 1;;) {
    std::size_t to = slices->guessCut(json, from, sliceBytes);
    simdjson::dom::array array;
    if (!parseRun(json, from, to, array)) {
      const std::size_t exact = slices->exactCut(json, from, sliceBytes);
      if (exact == to || !parseRun(json, from, exact, array)) return false;
      to = exact;
    }
    // An empty run means a comma with no element beside it; only "[ ]" is empty as a whole.
    const bool whole = from == slices->open + 1 && to == slices->close;
    if (!whole && array.begin() == array.end()) return false;
    for (const simdjson::dom::element element : array) {
      if (!visit(element)) return false;
    }
    if (to == slices->close) return true;
    from = to + 1;
  }
}

bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text of an array read from a source a piece at a time. `text()` holds what was read and not
// yet dropped, with the parser's padding readable past it.
class StreamedText {
 public:
  explicit StreamedText(const ByteSource& source) : source_(source) {}

  std::string& buffer() { return buffer_; }
  std::string_view text() const { return std::string_view(buffer_.data(), used_); }
  bool ended() const { return ended_; }

  // Reads up to `piece` more bytes (a read of none marks the end). False when the read failed.
  bool readMore(std::size_t piece) {
    const std::size_t wanted = used_ + piece + simdjson::SIMDJSON_PADDING;
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    const auto got = source_(buffer_.data() + used_, piece);
    if (!got || *got > piece) return false;
    if (*got == 0) ended_ = true;
    used_ += *got;
    return true;
  }

  // Drops the text before `at`, which becomes the start.
  void dropBefore(std::size_t at) {
    std::memmove(buffer_.data(), buffer_.data() + at, used_ - at);
    used_ -= at;
  }

 private:
  const ByteSource& source_;
  std::string buffer_;
  std::size_t used_ = 0;
  bool ended_ = false;
};

}  // namespace

namespace {

// Takes records from the front of `text` (just after its '[' or a comma) without the parser:
// where the run ends, at a comma, when it took any; 0 when the parser is to read on from here;
// nothing when the whole read is to fail.
using TakeWritten = std::function<std::optional<std::size_t>(std::string_view text)>;

bool streamRecords(const ByteSource& source, const std::function<bool(const ClipItem&)>& visit,
                   const TakeWritten& takeWritten, std::size_t runBytes) {
  const ParserTrim trim;
  reserveParser(runBytes + kRunSlack);
  StreamedText stream(source);
  // White space, then the array's '['.
  std::size_t open = 0;
  for (;;) {
    const std::string_view text = stream.text();
    while (open < text.size() && isJsonSpace(text[open])) ++open;
    if (open < text.size()) break;
    if (stream.ended() || !stream.readMore(runBytes)) return false;
  }
  if (stream.text()[open] != '[') return false;
  stream.dropBefore(open);
  ClipItem item;
  // Each run starts just after the array's '[' or the comma that ended the run before, at index 1.
  constexpr std::size_t kStart = 1;
  for (bool first = true;;) {
    const std::string_view text = stream.text();
    if (takeWritten) {
      const auto taken = takeWritten(text);
      if (!taken) return false;
      if (*taken != 0) {
        first = false;
        stream.dropBefore(*taken);
        continue;
      }
    }
    // Until the end is read, runs may end anywhere in what is held; at the end, at the last ']'.
    std::size_t limit = text.size();
    if (stream.ended()) {
      std::size_t last = text.size();
      while (last > 0 && isJsonSpace(text[last - 1])) --last;
      if (last <= kStart || text[last - 1] != ']') return false;
      limit = last - 1;
    }
    const JsonArraySlices slices{kStart - 1, limit};
    // A run stuck for want of text reads as much again as it holds, so a record far longer than a
    // run is read in a few doublings, not a run's length at a time.
    const auto needMore = [&](std::size_t cut) { return cut == limit && !stream.ended(); };
    std::size_t to = slices.guessCut(text, kStart, runBytes);
    if (needMore(to)) {
      if (!stream.readMore(std::max(runBytes, text.size()))) return false;
      continue;
    }
    simdjson::dom::array array;
    if (!parseRun(stream.buffer(), kStart, to, array)) {
      const std::size_t exact = slices.exactCut(text, kStart, runBytes);
      if (needMore(exact)) {
        if (!stream.readMore(std::max(runBytes, text.size()))) return false;
        continue;
      }
      if (exact == to || !parseRun(stream.buffer(), kStart, exact, array)) return false;
      to = exact;
    }
    const bool last = stream.ended() && to == limit;
    // An empty run means a comma with no element beside it; only "[ ]" is empty as a whole.
    if (!(first && last) && array.begin() == array.end()) return false;
    for (const simdjson::dom::element element : array) {
      if (!readRecord(element, item) || !visit(item)) return false;
    }
    if (last) return true;
    first = false;
    stream.dropBefore(to);
  }
}

}  // namespace

bool forEachClipItemStreamed(const ByteSource& source,
                             const std::function<bool(const ClipItem&)>& visit,
                             std::size_t runBytes) {
  return streamRecords(source, visit, nullptr, runBytes);
}

bool prependClipItemStreamed(const ClipItem& front, const ByteSource& source, const ByteSink& sink,
                             NewestClips& oldNewest) {
  const auto record = encodeClipItem(front);
  return record && prependClipItemStreamed(*record, source, sink, oldNewest);
}

bool prependClipItemStreamed(std::string_view frontRecord, const ByteSource& source,
                             const ByteSink& sink, NewestClips& oldNewest) {
  return prependClipItemStreamed([&](const ByteSink& into) { return into(frontRecord); }, source,
                                 sink, oldNewest);
}

bool prependClipItemStreamed(const FrontWriter& writeFront, const ByteSource& source,
                             const ByteSink& sink, NewestClips& oldNewest) {
  std::string out;
  StringOutput stream(out, kSinkPieceBytes + 64 * 1024);
  JsonWriter writer(stream);
  const auto handOn = [&] {
    const bool taken = sink(stream.pending());
    stream.drop();
    return taken;
  };
  // The '[' goes first, then the record straight to the sink; the empty raw value after it only
  // tells the writer that the array holds a value, so the next one is put after a ','.
  if (!writer.StartArray() || !handOn() || !writeFront(sink) ||
      !writer.RawValue("", 0, rapidjson::kObjectType)) {
    return false;
  }
  // Records already in written form (all of them, in an index this writer made) go through as
  // they are. Each is still checked: by matching the written form exactly, and as UTF-8 with the
  // rest of its run. The first record that is not in written form, and the rest of its run, go
  // through the parser and are written anew.
  std::vector<WrittenRecord> matched;
  ClipItem kept;
  const TakeWritten takeWritten = [&](std::string_view text) -> std::optional<std::size_t> {
    matched.clear();
    std::size_t at = 1;
    // The last record, before the array's ']', is left to the parser, which judges the end.
    while (at < kIndexRunBytes) {
      const auto record = matchWrittenRecord(text.substr(at));
      if (!record || at + record->length >= text.size() || text[at + record->length] != ',') {
        break;
      }
      matched.push_back(*record);
      at += record->length + 1;
    }
    if (matched.empty()) return std::size_t{0};
    const std::size_t end = at - 1;
    // Text that is not UTF-8 is left to the parser, to be refused as any reader refuses it.
    if (!simdjson::validate_utf8(text.data() + 1, end - 1)) return std::size_t{0};
    std::size_t from = 1;
    for (const WrittenRecord& record : matched) {
      const bool offered = oldNewest.offer(record.createdAt, [&]() -> const ClipItem* {
        simdjson::dom::element root;
        // The stream's text has the parser's padding past its end.
        if (!parsePadded(text.data() + from, record.length, root) || !readRecord(root, kept)) {
          return nullptr;
        }
        return &kept;
      });
      if (!offered) return std::nullopt;
      from += record.length + 1;
    }
    // Handed on where they lie, after what the writer holds: one copy fewer of the index.
    stream.Put(',');
    if (!handOn() || !sink(text.substr(1, end - 1))) return std::nullopt;
    return end;
  };
  const bool rewritten = streamRecords(
      source,
      [&](const ClipItem& item) {
        oldNewest.offer(item);
        if (!writeRecord(writer, item, Check::none)) return false;
        return stream.pending().size() < kSinkPieceBytes || handOn();
      },
      takeWritten, kIndexRunBytes);
  return rewritten && writer.EndArray() && handOn();
}

bool appendEscapedText(std::string_view text, std::string& out) {
  if (!simdjson::validate_utf8(text.data(), text.size())) return false;
  std::string string;
  StringOutput stream(string, text.size() + text.size() / 8 + 16);
  JsonWriter writer(stream);
  if (!writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) return false;
  const std::string_view written = stream.pending();
  out.append(written.substr(1, written.size() - 2));
  return true;
}

std::optional<std::string> encodeClipItem(const ClipItem& item) {
  std::string out;
  StringOutput stream(out, 256);
  JsonWriter writer(stream);
  if (!writeRecord(writer, item)) return std::nullopt;
  return std::move(stream.finish());
}

std::optional<std::string> encodeClipItems(std::span<const ClipItem> items) {
  std::string out;
  StringOutput stream(out, items.size() * 256 + 16);
  JsonWriter writer(stream);
  if (!writer.StartArray()) return std::nullopt;
  for (const ClipItem& item : items) {
    if (!writeRecord(writer, item)) return std::nullopt;
  }
  if (!writer.EndArray()) return std::nullopt;
  return std::move(stream.finish());
}

std::optional<ClipItem> decodeClipItem(std::string json) {
  const ParserTrim trim;
  json.reserve(json.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::element root;
  ClipItem item;
  if (!parsePadded(json.data(), json.size(), root) || !readRecord(root, item)) return std::nullopt;
  return item;
}

bool forEachClipItem(std::string& json, const std::function<bool(const ClipItem&)>& visit) {
  ClipItem item;
  return forEachElement(
      json, [](std::size_t) {},
      [&](simdjson::dom::element element) { return readRecord(element, item) && visit(item); });
}

std::optional<std::vector<ClipItem>> decodeClipItems(std::string json) {
  return decodeClipItemsInRuns(std::move(json), kSliceBytes);
}

std::optional<std::vector<ClipItem>> decodeClipItemsInRuns(std::string json,
                                                           std::size_t runBytes) {
  std::vector<ClipItem> items;
  const bool decoded = forEachElement(
      json,
      [&](std::size_t count) {
        items.reserve(count);
        // A large index's records fill tens of megabytes just made.
        platform::HugePages::advise(items.data(), items.capacity() * sizeof(ClipItem));
      },
      [&](simdjson::dom::element element) { return readRecord(element, items.emplace_back()); },
      runBytes);
  if (!decoded) return std::nullopt;
  return items;
}

std::optional<std::string> prependClipItem(const ClipItem& front, std::string json) {
  std::size_t at = 0;
  std::string out;
  NewestClips none(0);
  const bool rewritten = prependClipItemStreamed(
      front,
      [&](char* into, std::size_t room) -> std::optional<std::size_t> {
        const std::size_t piece = std::min(room, json.size() - at);
        std::copy_n(json.data() + at, piece, into);
        at += piece;
        return piece;
      },
      [&](std::string_view piece) {
        out += piece;
        return true;
      },
      none);
  if (!rewritten) return std::nullopt;
  return out;
}

}  // namespace store
