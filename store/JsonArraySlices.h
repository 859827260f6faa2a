#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace store {

// Cuts the text of a large top-level JSON array between elements, so runs of elements can be
// parsed on their own ("[" + run + "]") without holding a parse of the whole document. It only
// picks commas; it judges nothing. Whatever commas are picked, the runs and those commas make up
// exactly the array's inside, so when every run parses as a non-empty array the whole text is a
// valid array of those elements. And when a run starting at a true boundary parses, the comma
// ending it was a true boundary too (one inside a string or a nested value would leave the run
// unterminated), so a run that fails after a quick guess is worth one more try with `exactCut`.
struct JsonArraySlices {
  // The opening '[' and the closing ']'.
  std::size_t open = 0;
  std::size_t close = 0;

  // None when the text is not white space, '[', anything, ']', white space.
  static std::optional<JsonArraySlices> of(std::string_view json);

  // A comma at least `minBytes` after `from` where one element ends and the next begins ('}',
  // ',', white space, '{'), found without reading the text in between; `close` when none.
  std::size_t guessCut(std::string_view json, std::size_t from, std::size_t minBytes) const;
  // The first top-level comma at least `minBytes` after `from` (a true element boundary, read
  // outside strings and nested values), or `close`. Reads every byte from `from` on.
  std::size_t exactCut(std::string_view json, std::size_t from, std::size_t minBytes) const;
  // How many elements the array holds, counted from the same '}' ',' '{' boundaries (for
  // reserving room; exact for our own compact form).
  std::size_t elementsHint(std::string_view json) const;
};

}  // namespace store
