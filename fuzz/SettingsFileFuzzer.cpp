// A settings suite file as any process might find it. simdjson, a second parser, says what each
// plain entry holds; UserDefaults must read the same, and nothing from a file past its bound.
// Writing one more key must keep every entry that was there, and a file that is not a suite (or
// is too large to be one) must not stop the write; only a suite that would grow past its bound
// refuses it.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/ScratchFileSystem.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::UserDefaults;

constexpr std::size_t kMaxKeys = 16;
constexpr std::string_view kSuite = "group.app.tandrel";
constexpr std::string_view kNewKey = "fuzz.added";

struct Entry {
  std::string key;
  // What the entry holds when simdjson finds it plain (bool, number or string); else unchecked.
  std::optional<UserDefaults::Value> expected;
};

std::optional<UserDefaults::Value> plainValue(simdjson::dom::element element) {
  simdjson::dom::object entry;
  if (element.get_object().get(entry) != simdjson::SUCCESS || entry.size() != 1)
    return std::nullopt;
  const auto field = *entry.begin();
  if (field.key == "bool" && field.value.is_bool()) return UserDefaults::Value(bool(field.value));
  if (field.key == "number" && field.value.is_number()) {
    double number = 0;
    if (field.value.get_double().get(number) == simdjson::SUCCESS)
      return UserDefaults::Value(number);
  }
  if (field.key == "string" && field.value.is_string()) {
    return UserDefaults::Value(std::string(std::string_view(field.value)));
  }
  return std::nullopt;
}

// The first entries of the suite in file order, first copy of each key only; nothing when
// simdjson does not read the file as an object.
std::optional<std::vector<Entry>> referenceEntries(std::string_view bytes) {
  simdjson::dom::parser parser;
  simdjson::dom::object root;
  if (parser.parse(simdjson::padded_string(bytes)).get_object().get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  std::vector<Entry> entries;
  std::set<std::string_view> seen;
  for (const auto field : root) {
    if (entries.size() == kMaxKeys) break;
    if (!seen.insert(field.key).second) continue;
    entries.push_back({std::string(field.key), plainValue(field.value)});
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* fs = new fuzzing::ScratchFileSystem();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::Path preferences = fs->root() / "Preferences";
  fs->removeAll(preferences);
  fs->put(preferences / (std::string(kSuite) + ".json"), bytes);

  UserDefaults defaults(*fs, fs->root(), kSuite, platform::Clock::system());
  // Past its bound a suite holds nothing, whatever its bytes say.
  const bool tooLarge = size > UserDefaults::kMaxSuiteBytes;
  const auto entries = referenceEntries(bytes);
  std::vector<std::pair<std::string, std::optional<UserDefaults::Value>>> before;
  if (entries) {
    for (const Entry& entry : *entries) {
      const auto read = defaults.objectForKey(entry.key);
      if (tooLarge) {
        FUZZ_CHECK(!read);
      } else if (entry.expected) {
        FUZZ_CHECK(read == entry.expected);
      }
      before.emplace_back(entry.key, read);
    }
  }
  (void)defaults.numberForKey("kb_keySpacing");
  (void)defaults.stringForKey("kb_bgColorHex");

  if (!defaults.setNumber(kNewKey, 1.5)) {
    // Refused only when the suite, written again, would pass its bound: near it already (a number
    // is written at most about six times as long as it can be given), and left as it was.
    FUZZ_CHECK(!tooLarge && size * 6 > UserDefaults::kMaxSuiteBytes);
    FUZZ_CHECK(fs->readFile(preferences / (std::string(kSuite) + ".json")) == bytes);
    return 0;
  }
  FUZZ_CHECK(defaults.numberForKey(kNewKey) == 1.5);
  for (const auto& [key, value] : before) {
    if (key != kNewKey) FUZZ_CHECK(defaults.objectForKey(key) == value);
  }
  return 0;
}
