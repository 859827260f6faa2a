/*
 * Moves one index over the arguments: next lands on an option and remembers it in option_, and
 * take steps on to its value, so the following next goes past both. Mistakes all end in refuse,
 * and a kept mistake makes next answer false.
 */
#include "device/cli/OptionReader.h"

#include <algorithm>

namespace device {

OptionReader::OptionReader(std::vector<std::string> args, std::string command)
    : args_(std::move(args)), command_(std::move(command)) {}

bool OptionReader::next() {
  if (mistake_) return false;
  // The first call stays at index 0; later ones step forward.
  if (started_) ++index_;
  started_ = true;
  if (index_ >= args_.size()) return false;
  option_ = args_[index_];
  return true;
}

bool OptionReader::at(std::string_view option) {
  if (current() != option) return false;
  const auto earlier = std::find_if(seen_.begin(), seen_.end(),
                                    [&](const auto& seen) { return seen.first == option; });
  // The index tells a repeated option from the same argument tested twice, which is no mistake.
  if (earlier == seen_.end()) {
    seen_.emplace_back(option, index_);
  } else if (earlier->second != index_) {
    refuse(std::string(option) + " given twice");
  }
  return true;
}

std::optional<std::string> OptionReader::take(std::string_view what, bool emptyAllowed) {
  if (index_ + 1 >= args_.size() || (!emptyAllowed && args_[index_ + 1].empty())) {
    refuse(option_ + " needs " + std::string(what));
    return std::nullopt;
  }
  // current() is now the value, while option_ still names the option for badValue.
  return args_[++index_];
}

std::optional<std::string> OptionReader::value(std::string_view what) {
  return take(what);
}

std::optional<std::string> OptionReader::text(std::string_view what) {
  return take(what, /*emptyAllowed=*/true);
}

std::optional<std::string> OptionReader::choice(std::string_view what,
                                                std::initializer_list<std::string_view> choices) {
  auto text = take(what);
  if (text && std::find(choices.begin(), choices.end(), *text) == choices.end()) {
    badValue(what, *text);
    return std::nullopt;
  }
  return text;
}

void OptionReader::badValue(std::string_view what, std::string_view text) {
  refuse(option_ + " needs " + std::string(what) + ", not '" + std::string(text) + "'");
}

void OptionReader::unknown() {
  refuse("unknown option '" + current() + "' for " + command_);
}

void OptionReader::refuse(std::string message) {
  // Later mistakes are dropped, so the message is about the first.
  if (!mistake_) mistake_ = std::move(message);
}

}  // namespace device
