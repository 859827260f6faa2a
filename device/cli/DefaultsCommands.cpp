/*
 * Reads, writes and deletes single values in a named defaults suite under the device root. run
 * checks the subcommand, suite and key once for all three, then passes on whatever arguments
 * follow them. Each action checks those extras before it opens the suite, so a usage error (exit
 * 2) leaves the stored values alone, while a missing value or a failed write or delete exits 1.
 */
#include "device/cli/DefaultsCommands.h"

#include <charconv>
#include <optional>

#include "device/cli/OptionReader.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/foundation/UserDefaults.h"

namespace device {
namespace {

using platform::UserDefaults;

// Works on its own copy, lowering ASCII letters only, so YES and True are taken; any other word
// gives nothing, and the caller words the refusal.
std::optional<bool> parseBool(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text == "true" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "no" || text == "0") return false;
  return std::nullopt;
}

// The shortest text that reads back as the same double: 5 for 5.0, 0.1 for 0.1.
std::string numberText(double value) {
  // 32 characters are enough: the longest shortest form of a double, such as
  // -1.7976931348623157e+308, takes 24, so the result needs no error check.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string hexText(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "<";
  for (const char c : bytes) {
    // Without the cast a byte like 0xff could be negative, and its shift would index before
    // kDigits. The bytes 0x0a 0xff come out as <0aff>, and no bytes as <>.
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out + ">";
}

// Tries each kind the value can hold, with bytes last. A kind added to Value needs its own branch
// before that, since the final std::get throws for anything but Data.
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
  // Must come before args[1] and args[2] are read, and it also keeps args.begin() + 3 within the
  // list when rest is built.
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

// Makes a new UserDefaults for each call, on the environment's file system and clock, so no suite
// is kept open between commands.
platform::UserDefaults DefaultsCommands::suiteNamed(const std::string& suite) const {
  return UserDefaults(*environment_.fs, environment_.deviceRoot, suite, *environment_.clock);
}

int DefaultsCommands::read(const std::string& suite, const std::string& key,
                           const std::vector<std::string>& rest) {
  if (!rest.empty()) return io_.usageError("defaults read takes only a SUITE and a KEY");
  const auto value = suiteNamed(suite).objectForKey(key);
  // An absent key is a failure, which tells it apart from a stored empty string: that prints a
  // blank line and exits 0.
  if (!value) return io_.failure("no value for " + where(suite, key));
  io_.out << describe(*value) << "\n";
  return 0;
}

int DefaultsCommands::write(const std::string& suite, const std::string& key,
                            const std::vector<std::string>& rest) {
  // Exactly a type and a value, as in -float 0.5; a string with spaces must therefore arrive as
  // one argument.
  if (rest.size() != 2) {
    return io_.usageError(
        "defaults write needs exactly one of -bool, -float or -string and a VALUE");
  }
  OptionReader reader(rest, "defaults write");
  reader.next();
  // Stays empty until a branch accepts its text. The option, not the look of the text, picks the
  // stored kind: -string 5 stores text, -float 5 a number.
  std::optional<UserDefaults::Value> value;
  if (reader.at("-bool")) {
    constexpr std::string_view kBool = "true, false, yes, no, 1 or 0";
    if (const auto text = reader.value(kBool)) {
      if (const auto flag = parseBool(*text)) {
        value = *flag;
      } else {
        reader.badValue(kBool, *text);
      }
    }
  } else if (reader.at("-float")) {
    if (const auto number = reader.number<double>("a finite number")) value = *number;
  } else if (reader.at("-string")) {
    if (const auto text = reader.text("UTF-8 text")) {
      if (platform::UnicodeText::isValidUTF8(*text)) {
        value = *text;
      } else {
        reader.refuse("-string needs UTF-8 text");
      }
    }
  } else {
    reader.refuse("unknown value type '" + reader.current() + "' (use -bool, -float or -string)");
  }
  // Has to come before *value is used: a refused argument leaves value empty, and reading it then
  // would be undefined.
  if (reader.mistake()) return io_.usageError(*reader.mistake());
  if (!suiteNamed(suite).setObject(key, *value)) {
    return io_.failure("cannot write " + where(suite, key));
  }
  return 0;
}

int DefaultsCommands::remove(const std::string& suite, const std::string& key,
                             const std::vector<std::string>& rest) {
  if (!rest.empty()) return io_.usageError("defaults delete takes only a SUITE and a KEY");
  // The key is not looked up first, so whether deleting an absent one succeeds is up to
  // removeObjectForKey.
  if (!suiteNamed(suite).removeObjectForKey(key)) {
    return io_.failure("cannot delete " + where(suite, key));
  }
  return 0;
}

}  // namespace device
