#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace store {

// The text of a large top-level JSON array cut between elements into runs of about `sliceBytes`,
// so each run can be parsed on its own ("[" + run + "]") without holding a parse of the whole
// document. Only a string-aware scan for top-level commas: it judges nothing. Whatever the text,
// the runs and the cutting commas between them make up exactly the array's inside, so when every
// run parses as a non-empty array the whole text is a valid array of those elements.
struct JsonArraySlices {
  // Position of the opening '[' and of the closing ']' in the text.
  std::size_t open = 0;
  std::size_t close = 0;
  // Positions of the commas cut at, in order; run i lies between cut i-1 (or `open`) and cut i
  // (or `close`).
  std::vector<std::size_t> cuts;
  // Top-level commas seen plus one: the number of elements when the text is valid.
  std::size_t elementsHint = 0;

  std::size_t runCount() const { return cuts.size() + 1; }
  // Run i, without the commas around it.
  std::string_view run(std::string_view json, std::size_t i) const;

  // None when the text is not white space, '[', anything, ']', white space.
  static std::optional<JsonArraySlices> find(std::string_view json, std::size_t sliceBytes);
};

}  // namespace store
