#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileSystem.h"

namespace platform {

// A named suite of settings shared by every process of the device: one file under
// <device root>/Preferences. A write made by another process is seen by the next read: every read
// looks at the file, and parses it again unless it is the very file read before, unchanged (what
// was read is kept for every UserDefaults of the process). Every write is one exclusive
// read-modify-write of the file as it stands.
//
// Values keep their kind. A typed getter answers only a value stored with that kind: the string
// "true" never reads as a bool, a bool never reads as a number or a string.
//
// A suite file holds at most kMaxSuiteBytes. A larger one is judged by its size, never read, and
// answers nothing, as a damaged one does; the next write sets either aside
// ("<suite>.json.unreadable-<UTC time>") and starts the suite afresh.
class UserDefaults {
 public:
  // Every process that reads the suite keeps it parsed, the keyboard among them (48 MiB, of which
  // a picture's capture takes all but about 1.5): the parse of 64 KiB of the smallest entries peaks
  // at 0.35 MiB more. The keyboard's own settings take about 1 KiB, the longest it reads
  // (kb_customCharacters) 16 KiB, and the page writes settings in bodies of at most 64 KiB.
  static constexpr std::uint64_t kMaxSuiteBytes = std::uint64_t{64} << 10;

  // Raw bytes, kept apart from text.
  struct Data {
    std::string bytes;
    friend bool operator==(const Data&, const Data&) = default;
  };
  using Value = std::variant<bool, double, std::string, Data>;

  // The suite `suiteName` of the device kept in `deviceRoot`, on `fs`; `clock` dates a file set
  // aside. A name that could not be one plain file name (see isValidSuiteName) gives a suite that
  // reads nothing and writes nothing.
  UserDefaults(FileSystem& fs, const Path& deviceRoot, std::string_view suiteName,
               const Clock& clock)
      : UserDefaults(fs, deviceRoot, suiteName, &clock) {}

  // The suite of the installed environment's device, on its file system and clock (an
  // environment without one dates nothing it sets aside).
  static UserDefaults withSuiteName(std::string_view suiteName);

  // Empty, ".", "..", a "/" or a NUL would turn the name into some other path.
  static bool isValidSuiteName(std::string_view suiteName);
  // False for a suite whose name was refused: it answers nothing and every write fails.
  bool isOpen() const { return file_.has_value(); }

  // The stored value, or nothing when the key is absent, the file is missing or unreadable, or
  // the entry is of a kind this build does not know.
  std::optional<Value> objectForKey(std::string_view key);
  std::optional<bool> boolForKey(std::string_view key);
  std::optional<double> numberForKey(std::string_view key);
  std::optional<std::string> stringForKey(std::string_view key);
  std::optional<Data> dataForKey(std::string_view key);

  // Each stores one value in place of whatever the key held, keeping every other entry as it was
  // (those of unknown kinds too). False, with the file untouched, when the suite is not open, the
  // key or string is not UTF-8, the number is not finite, the suite would grow past
  // kMaxSuiteBytes, or the write failed.
  bool setObject(std::string_view key, const Value& value);
  bool setBool(std::string_view key, bool value) { return setObject(key, Value(value)); }
  bool setNumber(std::string_view key, double value) { return setObject(key, Value(value)); }
  bool setString(std::string_view key, std::string_view value) {
    return setObject(key, Value(std::string(value)));
  }
  bool setData(std::string_view key, std::string_view bytes) {
    return setObject(key, Value(Data{std::string(bytes)}));
  }
  // True when the key is absent afterwards.
  bool removeObjectForKey(std::string_view key);

 private:
  UserDefaults(FileSystem& fs, const Path& deviceRoot, std::string_view suiteName,
               const Clock* clock);

  FileSystem& fs_;
  const Clock* clock_;
  std::optional<Path> file_;
  FileCoordinator coordinator_;
};

}  // namespace platform
