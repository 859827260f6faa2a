#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

struct PropertyListEntry;

// A property-list value (the phone's typed key-value format): what entitlements and extension
// descriptions are written in.
class PropertyList {
 public:
  using Array = std::vector<PropertyList>;
  using Dictionary = std::vector<PropertyListEntry>;
  // Dates, data and identifiers: kept only as "some other value".
  struct Other {
    friend bool operator==(const Other&, const Other&) = default;
  };

  PropertyList() : value_(Other{}) {}
  PropertyList(bool value) : value_(value) {}
  PropertyList(std::int64_t value) : value_(value) {}
  PropertyList(double value) : value_(value) {}
  PropertyList(std::string value) : value_(std::move(value)) {}
  PropertyList(const char* value) : value_(std::string(value)) {}
  PropertyList(Array value) : value_(std::move(value)) {}
  PropertyList(Dictionary value);

  // Reads XML or binary property lists; nothing when the text is not one.
  static std::optional<PropertyList> parse(std::string_view text);

  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const Array* asArray() const { return std::get_if<Array>(&value_); }
  const Dictionary* asDictionary() const;
  const bool* asBool() const { return std::get_if<bool>(&value_); }
  // The value under `key` of a dictionary; nothing for other kinds or a missing key.
  const PropertyList* find(std::string_view key) const;

  friend bool operator==(const PropertyList&, const PropertyList&);

 private:
  // The entries live behind a pointer with out-of-line copy, move and destruction: the variant
  // asks its alternatives' traits here, where PropertyListEntry is not yet a complete type.
  class DictionaryBox {
   public:
    explicit DictionaryBox(Dictionary entries);
    DictionaryBox(const DictionaryBox& other);
    // Leaves `other` an empty dictionary, never a null one.
    DictionaryBox(DictionaryBox&& other);
    DictionaryBox& operator=(const DictionaryBox& other);
    DictionaryBox& operator=(DictionaryBox&& other);
    ~DictionaryBox();

    const Dictionary& entries() const { return *entries_; }
    bool equals(const DictionaryBox& other) const;
    friend bool operator==(const DictionaryBox& a, const DictionaryBox& b) { return a.equals(b); }

   private:
    std::unique_ptr<Dictionary> entries_;
  };

  std::variant<Other, bool, std::int64_t, double, std::string, Array, DictionaryBox> value_;
};

struct PropertyListEntry {
  std::string key;
  PropertyList value;
  friend bool operator==(const PropertyListEntry&, const PropertyListEntry&) = default;
};

}  // namespace platform
