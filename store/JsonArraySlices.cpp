#include "store/JsonArraySlices.h"

namespace store {
namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string_view JsonArraySlices::run(std::string_view json, std::size_t i) const {
  const std::size_t begin = i == 0 ? open + 1 : cuts[i - 1] + 1;
  const std::size_t end = i == cuts.size() ? close : cuts[i];
  return json.substr(begin, end - begin);
}

std::optional<JsonArraySlices> JsonArraySlices::find(std::string_view json,
                                                     std::size_t sliceBytes) {
  std::size_t first = 0;
  while (first < json.size() && isJsonSpace(json[first])) ++first;
  std::size_t last = json.size();
  while (last > first && isJsonSpace(json[last - 1])) --last;
  if (last - first < 2 || json[first] != '[' || json[last - 1] != ']') return std::nullopt;

  JsonArraySlices slices;
  slices.open = first;
  slices.close = last - 1;
  std::size_t commas = 0;
  std::size_t runStart = first + 1;
  long depth = 0;
  const char* text = json.data();
  for (std::size_t i = first + 1; i < slices.close; ++i) {
    switch (text[i]) {
      case '"':
        // To the closing quote: a backslash always takes the next byte with it.
        for (++i; i < slices.close && text[i] != '"'; ++i) {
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
        if (depth != 0) break;
        ++commas;
        if (i - runStart >= sliceBytes) {
          slices.cuts.push_back(i);
          runStart = i + 1;
        }
        break;
      default:
        break;
    }
  }
  slices.elementsHint = commas + 1;
  return slices;
}

}  // namespace store
