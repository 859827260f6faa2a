// Index decoding against an independent reading of the same bytes. RapidJSON's SAX reader (run
// iteratively, numbers handed over as their raw text) says which documents are plainly good
// indexes; every one of those must decode, to the same values. Whatever decodes must also survive
// being written again, by encodeClipItems and by prependClipItem, which copies records it knows for
// the writer's own as they stand: whatever it knows so must be exactly what the writer makes.
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/ClipItemBytes.h"
#include "fuzz/support/FuzzCheck.h"
#include "store/ClipItemCoding.h"
#include "store/WrittenRecord.h"

namespace {

using store::ClipItem;

// Builds the records of a top-level array of objects, the way the header of ClipItemCoding.h
// describes a good one; `plain` turns false at anything it does not vouch for.
class ReferenceReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ReferenceReader> {
 public:
  std::vector<ClipItem> items;
  bool plain = true;

  bool Null() { return scalar(Kind::null, {}); }
  bool Bool(bool) { return scalar(Kind::other, {}); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    // A number no double can hold is a limit a reader may set, wherever it stands.
    double ignored = 0;
    if (!parseWhole(std::string_view(text, length), ignored)) plain = false;
    return scalar(Kind::number, std::string_view(text, length));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!unicode(text, length)) plain = false;
    return scalar(Kind::string, std::string_view(text, length));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!unicode(text, length)) plain = false;
    if (depth_ == 2) {
      key_.assign(text, length);
      if (!keys_.insert(key_).second) plain = false;  // which copy wins is not promised
    }
    return true;
  }
  bool StartObject() {
    if (depth_ == 0) plain = false;
    if (depth_ == 1) {
      items.emplace_back();
      keys_.clear();
    }
    if (depth_ == 2) nested();
    enter();
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    if (--depth_ == 1) {
      for (const char* required : {"id", "kind", "createdAt", "byteCount"}) {
        if (!keys_.count(required)) plain = false;
      }
    }
    return true;
  }
  bool StartArray() {
    if (depth_ == 1) plain = false;
    if (depth_ == 2) nested();
    enter();
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return true;
  }

 private:
  enum class Kind { null, number, string, other };

  // Once the input is not plain nothing more is looked at; while it is, depth 2 is inside a
  // record.
  bool scalar(Kind kind, std::string_view text) {
    if (depth_ <= 1) plain = false;
    if (depth_ != 2 || !plain) return true;
    ClipItem& item = items.back();
    std::optional<std::string>* optional = optionalField(item);
    if (key_ == "id") {
      const auto id = platform::UUID::fromString(text);
      if (kind != Kind::string || !id) return refuse();
      item.id = *id;
    } else if (key_ == "kind") {
      const auto raw = store::clipKindFromRawValue(text);
      if (kind != Kind::string || !raw) return refuse();
      item.kind = *raw;
    } else if (key_ == "createdAt") {
      double seconds = 0;
      if (kind != Kind::number || !parseWhole(text, seconds)) return refuse();
      item.createdAt = platform::Date{seconds};
    } else if (key_ == "byteCount") {
      std::int64_t count = 0;
      // "-0" is left out: a reader may take it for the double minus zero.
      const bool integer = text.find_first_of(".eE") == std::string_view::npos && text != "-0";
      if (kind != Kind::number || !integer || !parseWhole(text, count)) return refuse();
      item.byteCount = count;
    } else if (optional) {
      if (kind == Kind::null) {
        optional->reset();
      } else if (kind == Kind::string && simdjson::validate_utf8(text.data(), text.size())) {
        *optional = std::string(text);
      } else {
        return refuse();
      }
    }
    return true;
  }

  // RapidJSON lets a lone surrogate escape ("\udd82") through as bytes that are not UTF-8; such a
  // string is no Unicode text, and a reader may refuse it wherever it stands, unknown keys included.
  static bool unicode(const char* text, rapidjson::SizeType length) {
    return simdjson::validate_utf8(text, length);
  }

  // Nesting deeper than this is a limit a reader may set (simdjson's default is 1024).
  static constexpr int kMaxDepth = 1000;

  void enter() {
    if (++depth_ > kMaxDepth) plain = false;
  }

  void nested() {
    if (!plain) return;
    if (key_ == "id" || key_ == "kind" || key_ == "createdAt" || key_ == "byteCount" ||
        optionalField(items.back())) {
      plain = false;
    }
  }

  std::optional<std::string>* optionalField(ClipItem& item) const {
    if (key_ == "sourceApp") return &item.sourceApp;
    if (key_ == "text") return &item.text;
    if (key_ == "payloadFileName") return &item.payloadFileName;
    if (key_ == "thumbnailFileName") return &item.thumbnailFileName;
    if (key_ == "originalFileName") return &item.originalFileName;
    if (key_ == "typeIdentifier") return &item.typeIdentifier;
    return nullptr;
  }

  template <typename T>
  static bool parseWhole(std::string_view text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
  }

  bool refuse() {
    plain = false;
    return true;
  }

  int depth_ = 0;
  std::string key_;
  std::set<std::string> keys_;
};

// The reference's verdict: the records when the whole input is a plainly good index.
std::optional<std::vector<ClipItem>> referenceDecode(std::string_view json) {
  // RapidJSON's streams end at a NUL byte, where JSON has no place for a raw one at all.
  if (json.find('\0') != std::string_view::npos) return std::nullopt;
  ReferenceReader handler;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(json.data(), json.size());
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  if (reader.Parse<kFlags>(stream, handler).IsError() || !handler.plain) return std::nullopt;
  return std::move(handler.items);
}

bool sameItems(const std::vector<ClipItem>& a, const std::vector<ClipItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!fuzzing::sameBytes(a[i], b[i])) return false;
  }
  return true;
}

// The reference reads "-0" as minus zero where the index promises only the value.
bool sameValues(const std::vector<ClipItem>& decoded, std::vector<ClipItem> reference) {
  if (decoded.size() != reference.size()) return false;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i].createdAt.sinceReferenceDate != reference[i].createdAt.sinceReferenceDate) {
      return false;
    }
    reference[i].createdAt = decoded[i].createdAt;
  }
  return sameItems(decoded, reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  const auto decoded = store::decodeClipItems(json);

  const auto writtenRecord = store::matchWrittenRecord(json);
  if (writtenRecord && simdjson::validate_utf8(json.data(), writtenRecord->length)) {
    const std::string record = json.substr(0, writtenRecord->length);
    const auto one = store::decodeClipItem(record);
    FUZZ_CHECK(one.has_value());
    FUZZ_CHECK(one->createdAt.sinceReferenceDate == writtenRecord->createdAt);
    FUZZ_CHECK(store::encodeClipItem(*one) == record);
  }

  if (const auto reference = referenceDecode(json)) {
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(sameValues(*decoded, *reference));
  }

  // Large indexes are read in runs of records; small runs make every input take that path too.
  const std::size_t runBytes = size ? 1 + data[0] % 64 : 1;
  const auto inRuns = store::decodeClipItemsInRuns(json, runBytes);
  FUZZ_CHECK(inRuns.has_value() == decoded.has_value());
  if (inRuns) FUZZ_CHECK(sameItems(*inRuns, *decoded));

  std::vector<ClipItem> visited;
  std::string walkedJson = json;
  const bool walked = store::forEachClipItem(walkedJson, [&](const ClipItem& item) {
    visited.push_back(item);
    return true;
  });
  FUZZ_CHECK(walkedJson == json);  // parsed in place, and put back
  FUZZ_CHECK(walked == decoded.has_value());

  ClipItem front;
  front.text = "front";
  const auto prepended = store::prependClipItem(front, json);
  FUZZ_CHECK(prepended.has_value() == decoded.has_value());
  if (!decoded) return 0;
  FUZZ_CHECK(sameItems(visited, *decoded));

  const auto written = store::encodeClipItems(*decoded);
  FUZZ_CHECK(written.has_value());
  const auto reread = store::decodeClipItems(*written);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(sameItems(*reread, *decoded));

  std::vector<ClipItem> expected{front};
  expected.insert(expected.end(), decoded->begin(), decoded->end());
  FUZZ_CHECK(prepended == store::encodeClipItems(expected));
  const auto withFront = store::decodeClipItems(*prepended);
  FUZZ_CHECK(withFront.has_value() && !withFront->empty());
  FUZZ_CHECK(fuzzing::sameBytes(withFront->front(), front));
  FUZZ_CHECK(sameItems(std::vector<ClipItem>(withFront->begin() + 1, withFront->end()), *decoded));
  return 0;
}
