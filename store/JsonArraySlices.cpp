/*
 * Finds commas at which a JSON array's text can be cut, working on byte positions alone and
 * copying nothing. `of` skips outer white space and fixes the two brackets; the other methods must
 * be given that same text, since `open` and `close` are offsets into it. The quick search hops
 * from one '}' to the next, while the exact one tracks strings and nesting.
 */
#include "store/JsonArraySlices.h"

#include <cstring>

namespace store {
namespace {

bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the '}' at `at` is followed by white space, ',', white space, '{' before `end`; the
// comma's position when it is.
std::optional<std::size_t> boundaryAfter(std::string_view json, std::size_t at, std::size_t end) {
  std::size_t i = at + 1;
  while (i < end && isJsonSpace(json[i])) ++i;
  if (i >= end || json[i] != ',') return std::nullopt;
  const std::size_t comma = i;
  for (++i; i < end && isJsonSpace(json[i]); ++i) {
  }
  if (i >= end || json[i] != '{') return std::nullopt;
  return comma;
}

// The next '}' at or after `from` and before `end`, or `end`.
std::size_t nextBrace(std::string_view json, std::size_t from, std::size_t end) {
  if (from >= end) return end;
  const void* found = std::memchr(json.data() + from, '}', end - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - json.data()) : end;
}

}  // namespace

std::optional<JsonArraySlices> JsonArraySlices::of(std::string_view json) {
  std::size_t first = 0;
  while (first < json.size() && isJsonSpace(json[first])) ++first;
  std::size_t last = json.size();
  while (last > first && isJsonSpace(json[last - 1])) --last;
  // The length test comes first, so blank text never has its last byte read. For " [1]" the result
  // is open 1, close 3.
  if (last - first < 2 || json[first] != '[' || json[last - 1] != ']') return std::nullopt;
  return JsonArraySlices{first, last - 1};
}

std::size_t JsonArraySlices::guessCut(std::string_view json, std::size_t from,
                                      std::size_t minBytes) const {
  // `from` must not lie past `close`, as the unsigned difference would wrap.
  if (close - from <= minBytes) return close;
  for (std::size_t i = nextBrace(json, from + minBytes, close); i < close;
       i = nextBrace(json, i + 1, close)) {
    // The same bytes inside a string or a nested array pass as well, which is why this cut is a
    // guess.
    if (const auto comma = boundaryAfter(json, i, close)) return *comma;
  }
  return close;
}

std::size_t JsonArraySlices::exactCut(std::string_view json, std::size_t from,
                                      std::size_t minBytes) const {
  long depth = 0;
  const char* text = json.data();
  for (std::size_t i = from; i < close; ++i) {
    switch (text[i]) {
      case '"':
        // To the closing quote: a backslash always takes the next byte with it.
        for (++i; i < close && text[i] != '"'; ++i) {
          // This may step past `close` in an unterminated string; both loops then end and `close`
          // is returned.
          if (text[i] == '\\') ++i;
        }
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case ',':
        // Depth counts from `from`, so that must be an element's start. In {"a":1,"b":2},{} with
        // `minBytes` 5, the comma at 6 has depth 1 and is passed over; the one at 13 is returned.
        if (depth == 0 && i - from >= minBytes) return i;
        break;
      default:
        break;
    }
  }
  return close;
}

std::size_t JsonArraySlices::elementsHint(std::string_view json) const {
  // N elements have N - 1 boundaries between them; an empty array therefore also counts as 1.
  std::size_t count = 1;
  for (std::size_t i = nextBrace(json, open + 1, close); i < close;
       i = nextBrace(json, i + 1, close)) {
    if (boundaryAfter(json, i, close)) ++count;
  }
  return count;
}

}  // namespace store
