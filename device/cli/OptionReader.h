#pragma once

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/actions/ParseNumber.h"

namespace device {

// Walks one command's arguments, option by option, and keeps the first mistake in the words every
// command uses: "OPTION needs WHAT" when a value is missing or empty, "OPTION needs WHAT, not
// 'TEXT'" when it is wrong, "OPTION given twice", "unknown option 'TEXT' for COMMAND". Once a
// mistake is kept, `next` answers false, so a command stops at the first one.
//
//   OptionReader reader(args, "store list");
//   while (reader.next()) {
//     if (reader.at("--json")) json = true;
//     else if (reader.at("--limit")) limit = reader.number<std::size_t>("a whole number");
//     else reader.unknown();
//   }
//   if (reader.mistake()) return io.usageError(*reader.mistake());
class OptionReader {
 public:
  OptionReader(std::vector<std::string> args, std::string command);

  // Moves to the next argument; false when none is left or a mistake was kept.
  bool next();
  // The argument moved to.
  const std::string& current() const { return args_[index_]; }
  // Whether the argument is `option`. An option given a second time is a mistake: which of the two
  // was meant cannot be told.
  bool at(std::string_view option);

  // The argument after the current option, as its value.
  std::optional<std::string> value(std::string_view what);
  // The same, where an empty value is a value like any other.
  std::optional<std::string> text(std::string_view what);
  // The value, which must be one of `choices`.
  std::optional<std::string> choice(std::string_view what,
                                    std::initializer_list<std::string_view> choices);
  // The value as a number from `least` to `most` (see parseNumber).
  template <typename Number>
  std::optional<Number> number(std::string_view what, Number least, Number most);
  template <typename Number>
  std::optional<Number> number(std::string_view what) {
    return number<Number>(what, std::numeric_limits<Number>::lowest(),
                          std::numeric_limits<Number>::max());
  }
  // Keeps "OPTION needs WHAT, not 'TEXT'" for a value the command itself found wrong.
  void badValue(std::string_view what, std::string_view text);

  // Keeps "unknown option 'ARG' for COMMAND" for the current argument.
  void unknown();
  // Keeps a mistake in the command's own words.
  void refuse(std::string message);

  // The first mistake kept, if any.
  const std::optional<std::string>& mistake() const { return mistake_; }

  // The whole of `text` as a number of that type (device::parseNumber, which the server and play
  // read numbers with too).
  template <typename Number>
  static std::optional<Number> parseNumber(std::string_view text) {
    return device::parseNumber<Number>(text);
  }

 private:
  // The value after the current option, keeping "OPTION needs WHAT" when there is none (or it is
  // empty and that is not allowed).
  std::optional<std::string> take(std::string_view what, bool emptyAllowed = false);

  std::vector<std::string> args_;
  std::string command_;
  std::size_t index_ = 0;
  bool started_ = false;
  std::string option_;
  std::optional<std::string> mistake_;
  // The options met so far, with the index of the argument that named each.
  std::vector<std::pair<std::string, std::size_t>> seen_;
};

template <typename Number>
std::optional<Number> OptionReader::number(std::string_view what, Number least, Number most) {
  const auto text = take(what);
  if (!text) return std::nullopt;
  const auto parsed = parseNumber<Number>(*text);
  if (!parsed || *parsed < least || *parsed > most) {
    badValue(what, *text);
    return std::nullopt;
  }
  return parsed;
}

}  // namespace device
