#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/ClipItem.h"

namespace device {

// The store panel's search: a clip is found when its title or its text holds the query, letters
// compared without case (both upper-cased by the full Unicode mapping). An empty query finds
// every clip. A search reads every clip of the history, so most texts are tested where they lie.
class ClipSearch {
 public:
  explicit ClipSearch(std::string_view query);

  bool matches(const store::ClipItem& item) const;

  // Whether `text`, upper-cased, holds `foldedQuery` (a query already upper-cased), for an ASCII
  // text; none for any other.
  static std::optional<bool> asciiHoldsFolded(std::string_view text, std::string_view foldedQuery);

  // `text` upper-cased as the full Unicode mapping does it (in the root locale, where each
  // character's upper case is its own, whatever stands beside it), a character at a time with
  // each character's mapping asked once per search. Not thread-safe: one search, one thread.
  const std::string& upperCased(std::string_view text) const;

 private:
  bool holds(std::string_view text) const;

  std::string folded_;
  mutable std::string buffer_;
  mutable std::unordered_map<std::uint32_t, std::string> upper_;
};

}  // namespace device
