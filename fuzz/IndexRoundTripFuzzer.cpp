// The index writer's round trip: clips made from the fuzz bytes are written and read back, and
// must come back byte for byte (strings) and bit for bit (times). A clip the writer refuses must
// be one it is allowed to refuse: a time that is not finite or a string that is not UTF-8.
#include <fuzzer/FuzzedDataProvider.h>
#include <simdjson.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/ClipItemBytes.h"
#include "fuzz/support/FuzzCheck.h"
#include "store/ClipItemCoding.h"

namespace {

using store::ClipItem;

std::optional<std::string> optionalString(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return std::nullopt;
  return input.ConsumeRandomLengthString(256);
}

ClipItem makeItem(FuzzedDataProvider& input) {
  ClipItem item;
  platform::UUID::Bytes id{};
  for (auto& byte : id) byte = input.ConsumeIntegral<std::uint8_t>();
  item.id = platform::UUID(id);
  item.kind = input.PickValueInArray(store::kAllClipKinds);
  // Raw bits reach every double (huge, tiny, subnormal, negative zero, NaN); a readable one is
  // more common in real indexes, so half the time take a plain count of seconds.
  if (input.ConsumeBool()) {
    const auto bits = input.ConsumeIntegral<std::uint64_t>();
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    item.createdAt = platform::Date{seconds};
  } else {
    item.createdAt = platform::Date{input.ConsumeFloatingPoint<double>()};
  }
  item.sourceApp = optionalString(input);
  item.text = optionalString(input);
  item.payloadFileName = optionalString(input);
  item.thumbnailFileName = optionalString(input);
  item.originalFileName = optionalString(input);
  item.typeIdentifier = optionalString(input);
  item.byteCount = input.ConsumeIntegral<std::int64_t>();
  return item;
}

bool utf8(const std::optional<std::string>& text) {
  return !text || simdjson::validate_utf8(text->data(), text->size());
}

bool writable(const ClipItem& item) {
  return std::isfinite(item.createdAt.sinceReferenceDate) && utf8(item.sourceApp) &&
         utf8(item.text) && utf8(item.payloadFileName) && utf8(item.thumbnailFileName) &&
         utf8(item.originalFileName) && utf8(item.typeIdentifier);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<ClipItem> items;
  bool allWritable = true;
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back(makeItem(input));
    allWritable = allWritable && writable(items.back());
  }

  const auto written = store::encodeClipItems(items);
  FUZZ_CHECK(written.has_value() == allWritable);
  if (!written) return 0;
  const auto read = store::decodeClipItems(*written);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(read->size() == items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    FUZZ_CHECK(fuzzing::sameBytes((*read)[i], items[i]));
    const auto one = store::encodeClipItem(items[i]);
    FUZZ_CHECK(one.has_value());
    const auto oneRead = store::decodeClipItem(*one);
    FUZZ_CHECK(oneRead.has_value() && fuzzing::sameBytes(*oneRead, items[i]));
  }
  return 0;
}
