/*
 * Reads, writes and deletes one typed value in a named defaults suite, working from command-line
 * words. run checks the subcommand, the suite name and the key once, then hands the words after
 * them to read, write or remove, which check their own extras before they touch UserDefaults.
 * Wrong arguments end in io_.usageError, while a missing value or a failed write or delete ends in
 * io_.failure, and success gives 0. The helpers turn words into typed values for write and typed
 * values back into text for read.
 */
#include "device/DefaultsCommands.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/foundation/UnicodeText.h"
#include "platform/foundation/UserDefaults.h"

namespace device {
namespace {

using platform::UserDefaults;

// The text is taken by value so it can be lowered in place, ASCII letters only, which keeps the
// result independent of the locale. "YES" becomes "yes" and gives true; anything unknown, the
// empty text included, gives nullopt rather than false.
std::optional<bool> parseBool(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text == "true" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "no" || text == "0") return false;
  return std::nullopt;
}

std::optional<double> parseFiniteNumber(const std::string& text) {
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end pointer is checked too:
  // "1.5x" parses as 1.5 but stops at the x and is turned down. It also accepts "inf" and "nan",
  // which isfinite stops.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The shortest text that reads back as the same double: 5 for 5.0, 0.1 for 0.1.
std::string numberText(double value) {
  // The longest such text, for example -2.2250738585072014e-308, has 24 characters, so 32 always
  // suffice and no error code is looked at. to_chars writes no terminating zero, hence the string
  // is built up to written.ptr.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string hexText(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "<";
  for (const char c : bytes) {
    // A plain char may be signed, and a negative one would make a negative index. Byte 0xE2 gives
    // 14 and 2 here, so "e2".
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out + ">";
}

std::string describe(const UserDefaults::Value& value) {
  if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (const double* number = std::get_if<double>(&value)) return numberText(*number);
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  // Bytes may hold anything, terminal controls included, so they are shown as hex.
  return hexText(std::get<UserDefaults::Data>(value).bytes);
}

std::string where(const std::string& suite, const std::string& key) {
  return "key '" + key + "' of suite '" + suite + "'";
}

}  // namespace

int DefaultsCommands::run(const std::vector<std::string>& args) {
  if (args.empty()) return io_.usageError("defaults needs a subcommand: read, write or delete");
  const std::string& action = args[0];
  if (action != "read" && action != "write" && action != "delete") {
    return io_.usageError("unknown defaults subcommand '" + action + "'");
  }
  // Guards args[1], args[2] and the begin() + 3 below; with exactly three words, rest is simply
  // empty.
  if (args.size() < 3) return io_.usageError("defaults " + action + " needs a SUITE and a KEY");
  const std::string& suite = args[1];
  const std::string& key = args[2];
  if (!UserDefaults::isValidSuiteName(suite)) {
    return io_.usageError("SUITE must be a plain name (no '/', not '.' or '..'), not '" + suite +
                          "'");
  }
  if (key.empty()) return io_.usageError("KEY must not be empty");
  if (!platform::UnicodeText::isValidUTF8(suite) || !platform::UnicodeText::isValidUTF8(key)) {
    return io_.usageError("SUITE and KEY must be UTF-8 text");
  }
  const std::vector<std::string> rest(args.begin() + 3, args.end());
  if (action == "read") return read(suite, key, rest);
  if (action == "write") return write(suite, key, rest);
  return remove(suite, key, rest);
}

int DefaultsCommands::read(const std::string& suite, const std::string& key,
                           const std::vector<std::string>& rest) {
  if (!rest.empty()) return io_.usageError("defaults read takes only a SUITE and a KEY");
  const auto value = UserDefaults::withSuiteName(suite).objectForKey(key);
  // A missing key is a failure, not an empty line, so a script can tell it from a stored empty
  // string.
  if (!value) return io_.failure("no value for " + where(suite, key));
  io_.out << describe(*value) << "\n";
  return 0;
}

int DefaultsCommands::write(const std::string& suite, const std::string& key,
                            const std::vector<std::string>& rest) {
  if (rest.size() != 2) {
    return io_.usageError(
        "defaults write needs exactly one of -bool, -float or -string and a VALUE");
  }
  const std::string& type = rest[0];
  const std::string& text = rest[1];
  // Stays empty until the text has parsed as the type asked for, so setObject is not reached with
  // a half-read value. "-float 5" stores the number 5, "-string 5" the text "5".
  std::optional<UserDefaults::Value> value;
  if (type == "-bool") {
    if (const auto flag = parseBool(text)) value = *flag;
    if (!value)
      return io_.usageError("-bool needs true, false, yes, no, 1 or 0, not '" + text + "'");
  } else if (type == "-float") {
    if (const auto number = parseFiniteNumber(text)) value = *number;
    if (!value) return io_.usageError("-float needs a finite number, not '" + text + "'");
  } else if (type == "-string") {
    if (!platform::UnicodeText::isValidUTF8(text))
      return io_.usageError("-string needs UTF-8 text");
    value = text;
  } else {
    return io_.usageError("unknown value type '" + type + "' (use -bool, -float or -string)");
  }
  if (!UserDefaults::withSuiteName(suite).setObject(key, *value)) {
    return io_.failure("cannot write " + where(suite, key));
  }
  return 0;
}

int DefaultsCommands::remove(const std::string& suite, const std::string& key,
                             const std::vector<std::string>& rest) {
  if (!rest.empty()) return io_.usageError("defaults delete takes only a SUITE and a KEY");
  if (!UserDefaults::withSuiteName(suite).removeObjectForKey(key)) {
    return io_.failure("cannot delete " + where(suite, key));
  }
  return 0;
}

}  // namespace device
