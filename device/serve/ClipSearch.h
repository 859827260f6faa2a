#pragma once

#include <string>
#include <string_view>

#include "store/ClipItem.h"

namespace device {

// The store panel's search: a clip is found when its title or its text holds the query, letters
// compared without case (both upper-cased by the full Unicode mapping). An empty query finds
// every clip. A search reads every clip of the history, so most texts are tested where they lie.
class ClipSearch {
 public:
  explicit ClipSearch(std::string_view query);

  bool matches(const store::ClipItem& item) const;

  // Whether `text`, upper-cased, holds `foldedQuery` (a query already upper-cased).
  static bool holdsFolded(std::string_view text, std::string_view foldedQuery);

 private:
  std::string folded_;
};

}  // namespace device
