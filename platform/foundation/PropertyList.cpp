/*
 * Parses property list text with libplist and copies the result into values that no longer depend
 * on the library. The parse step hands the root node to a recursive conversion, which gives up on
 * the whole list if one part nests too deep. A dictionary's entries sit on the heap behind a box
 * that copies them when it is copied, so two values never share entries. Lookups return pointers
 * into that storage, good only while the value lives unchanged.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace platform {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};

struct CharFree {
  void operator()(char* text) const { std::free(text); }
};

// libplist nests by recursion; a hostile list could not be deep enough to matter at the sizes
// property lists have here, but stop well short of the stack all the same.
constexpr int kMaxDepth = 256;

// The node stays owned by the tree that parse frees. The root is depth 0, so a node at depth 256
// is still read, while one at 257 refuses the whole list.
std::optional<PropertyList> convert(plist_t node, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyList(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PropertyList(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PropertyList(value);
    }
    case PLIST_STRING: {
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      std::unique_ptr<char, CharFree> text(raw);
      return PropertyList(std::string(text ? text.get() : ""));
    }
    case PLIST_ARRAY: {
      PropertyList::Array items;
      const std::uint32_t count = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < count; ++i) {
        auto item = convert(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return PropertyList(std::move(items));
    }
    case PLIST_DICT: {
      PropertyList::Dictionary entries;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &rawKey, &value);
        std::unique_ptr<char, CharFree> key(rawKey);
        // The iterator reports its end by leaving the value null. The key already has an owner by
        // then, so it is freed on every way out.
        if (!value) break;
        auto converted = convert(value, depth + 1);
        if (!converted) {
          std::free(iter);
          return std::nullopt;
        }
        entries.push_back({key ? key.get() : "", std::move(*converted)});
      }
      std::free(iter);
      return PropertyList(std::move(entries));
    }
    default:
      return PropertyList();
  }
}

}  // namespace

std::optional<PropertyList> PropertyList::parse(std::string_view text) {
  // libplist takes a 32-bit length; without the size check the cast below would pass on only part
  // of a longer text.
  if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
  if (!raw) return std::nullopt;
  std::unique_ptr<void, PlistFree> root(raw);
  return convert(root.get(), 0);
}

PropertyList::PropertyList(Dictionary value) : value_(DictionaryBox(std::move(value))) {}

PropertyList::DictionaryBox::DictionaryBox(Dictionary entries)
    : entries_(std::make_unique<Dictionary>(std::move(entries))) {}

PropertyList::DictionaryBox::DictionaryBox(const DictionaryBox& other)
    : entries_(std::make_unique<Dictionary>(*other.entries_)) {}

// Moves the entries and not the pointer, so the source keeps an allocation and entries(), equals
// and assignment can dereference without a null check.
PropertyList::DictionaryBox::DictionaryBox(DictionaryBox&& other)
    : entries_(std::make_unique<Dictionary>(std::move(*other.entries_))) {}

PropertyList::DictionaryBox& PropertyList::DictionaryBox::operator=(const DictionaryBox& other) {
  *entries_ = *other.entries_;
  return *this;
}

PropertyList::DictionaryBox& PropertyList::DictionaryBox::operator=(DictionaryBox&& other) {
  *entries_ = std::move(*other.entries_);
  return *this;
}

PropertyList::DictionaryBox::~DictionaryBox() = default;

bool PropertyList::DictionaryBox::equals(const DictionaryBox& other) const {
  return *entries_ == *other.entries_;
}

const PropertyList::Dictionary* PropertyList::asDictionary() const {
  const auto* box = std::get_if<DictionaryBox>(&value_);
  return box ? &box->entries() : nullptr;
}

const PropertyList* PropertyList::find(std::string_view key) const {
  const auto* entries = asDictionary();
  if (!entries) return nullptr;
  // Searches in stored order, so with a duplicate key the first entry wins.
  for (const auto& entry : *entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// Dictionaries compare as lists, so the same entries in another order are unequal. Integer 1 and
// real 1.0 differ too, being different alternatives of the variant.
bool operator==(const PropertyList& a, const PropertyList& b) { return a.value_ == b.value_; }

}  // namespace platform
