#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using testing_support::FaultyFileSystem;
using Value = UserDefaults::Value;
using Data = UserDefaults::Data;

class UserDefaultsTest : public ::testing::Test {
 protected:
  Path suiteFile() const { return dir_.path() / "Preferences" / "group.test.json"; }
  // Puts text on disk without going through UserDefaults, which is how damaged and hand-written
  // files get there. It makes the directory first, since a test may call it before anything has
  // been stored.
  void writeSuiteFile(const std::string& text) {
    ASSERT_TRUE(fs_.createDirectory(suiteFile().parent_path(), true, 0700));
    ASSERT_TRUE(writeFile(fs_, suiteFile(), text));
  }

  // Where the next write sets a suite it cannot read aside, on the fixture's clock.
  Path setAside(const std::string& numbered = "") const {
    return suiteFile().string() + ".unreadable-" + kSetAsideTime + numbered;
  }

  static constexpr const char* kSetAsideTime = "20260509T061320Z";
  testing_support::TempDir dir_;
  FaultyFileSystem fs_;
  ManualClock clock_{Date{800000000}};
  UserDefaults defaults_{fs_, dir_.path(), "group.test", clock_};
};

// A suite opened by name lives on the installed environment's device and file system.
TEST_F(UserDefaultsTest, ByNameOpensTheInstalledEnvironmentsSuite) {
  Environment environment;
  environment.fs = &fs_;
  environment.deviceRoot = dir_.path();
  Environment::Scope scope(environment);

  ASSERT_TRUE(UserDefaults::withSuiteName("group.test").setString("kb_keySize", "large"));
  // defaults_ was built directly from the same file system, root and name, so finding the value
  // here shows that both ways of opening reach one file.
  EXPECT_EQ(defaults_.stringForKey("kb_keySize"), "large");
  // The fault is set on fs_ alone, so the refused write below shows that a suite opened by name
  // really goes through the installed file system.
  fs_.fail(FaultyFileSystem::Fault::lock);
  EXPECT_FALSE(UserDefaults::withSuiteName("group.test").setString("kb_keySize", "small"));
  fs_.fail(FaultyFileSystem::Fault::none);
  EXPECT_EQ(UserDefaults::withSuiteName("group.test").stringForKey("kb_keySize"), "large");
}

TEST_F(UserDefaultsTest, EveryKindReadsBackExactly) {
  const std::vector<std::pair<std::string, Value>> cases = {
      {"kb_showClipStrip", Value(false)},
      {"kb_hapticEnabled", Value(true)},
      {"kb_keySpacing", Value(6.5)},
      {"tenth", Value(0.1)},
      {"negativeZero", Value(-0.0)},
      {"huge", Value(1.7976931348623157e308)},
      {"tiny", Value(5e-324)},
      {"seventeenDigits", Value(0.30000000000000004)},
      {"pi", Value(3.141592653589793)},
      {"long", Value(123456789.12345679)},
      {"small", Value(2.2250738585072014e-308)},
      {"whole", Value(42.0)},
      {"kb_keySize", Value(std::string("large"))},
      {"empty", Value(std::string())},
      {"unicode", Value(std::string("e\xCC\x81 👍🏽 \"quoted\"\n\\"))},
      {"bytes", Value(Data{std::string("\x00\x01\xFF{\"x\"", 7)})},
      {"one byte", Value(Data{"a"})},
      {"two bytes", Value(Data{"ab"})},
      {"no bytes", Value(Data{})},
      {"", Value(std::string("empty key"))},
  };
  for (const auto& [key, value] : cases) ASSERT_TRUE(defaults_.setObject(key, value)) << key;
  // A second object on the same file, as another process would open it.
  UserDefaults other(fs_, dir_.path(), "group.test", clock_);
  for (const auto& [key, value] : cases) {
    const auto back = other.objectForKey(key);
    ASSERT_TRUE(back) << key;
    EXPECT_EQ(*back, value) << key;
  }
  EXPECT_TRUE(std::signbit(*other.numberForKey("negativeZero")));
  EXPECT_EQ(other.dataForKey("bytes")->bytes.size(), 7u);

  struct stat info {};
  ASSERT_EQ(::stat(suiteFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(suiteFile().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

std::uint64_t bitsOf(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

TEST_F(UserDefaultsTest, NumbersReadBackBitForBit) {
  // Equality would take -0 for 0; the bits tell every double apart.
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-324,
                                -5e-324,
                                2.225073858507201e-308,  // largest subnormal
                                2.2250738585072014e-308,
                                1e-300,
                                0.1,
                                1e23,
                                9007199254740993.0,
                                1.7976931348623157e308,
                                -1.7976931348623157e308,
                                1e303,
                                123456789012345680000.0};
  // And a spread of arbitrary bit patterns, the same on every run.
  std::mt19937_64 random(20261216);
  // Fourteen values are listed above, so fifty random ones are added.
  while (values.size() < 64) {
    const double value = std::bit_cast<double>(random());
    // Random bits can also spell an infinity or a NaN, which setNumber() refuses.
    if (std::isfinite(value)) values.push_back(value);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(defaults_.setNumber("n" + std::to_string(i), values[i])) << values[i];
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto back = defaults_.numberForKey("n" + std::to_string(i));
    ASSERT_TRUE(back) << values[i];
    EXPECT_EQ(bitsOf(*back), bitsOf(values[i])) << values[i] << " read back as " << *back;
  }
}

TEST_F(UserDefaultsTest, HandWrittenNumbersReadCorrectlyRounded) {
  struct Case {
    const char* literal;
    double expected;
  };
  // A zero must stay zero under an exponent that would overflow any other digit, and keep its
  // minus sign. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even
  // one, ...992. The rows near 1e-308 and 1e-324 round to the largest and the smallest subnormal.
  const Case cases[] = {
      {"0e+308", 0.0},
      {"0E-999", 0.0},
      {"0.000e400", 0.0},
      {"-0e+308", -0.0},
      {"-0.0", -0.0},
      {"7", 7.0},
      {"1e23", 1e23},
      {"2.2250738585072011e-308", 2.225073858507201e-308},
      {"4.9406564584124654e-324", 5e-324},
      {"9007199254740993", 9007199254740992.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"0.30000000000000004441", 0.30000000000000004},
  };
  for (const auto& c : cases) {
    // The same defaults_ object reads every round, so it also has to notice each time that the
    // file was replaced.
    writeSuiteFile(std::string(R"({"k":{"number":)") + c.literal + "}}");
    const auto back = defaults_.numberForKey("k");
    ASSERT_TRUE(back) << c.literal;
    EXPECT_EQ(bitsOf(*back), bitsOf(c.expected)) << c.literal << " read as " << *back;
  }
}

TEST_F(UserDefaultsTest, ADeeplyNestedFileReadsAsDamaged) {
  const std::size_t depth = 150'000;
  const std::string deepArray = std::string(depth, '[') + std::string(depth, ']');
  // Deeper than the parser's 1024 levels, within a suite's bound too.
  const std::string deepWithinBound = std::string(20'000, '[') + std::string(20'000, ']');
  const std::string files[] = {
      deepArray,
      std::string(depth, '['),
      R"({"k":{"bool":true},"deep":)" + deepArray + "}",
      deepWithinBound,
      R"({"k":{"bool":true},"deep":)" + deepWithinBound + "}",
  };
  for (const auto& text : files) {
    writeSuiteFile(text);
    EXPECT_FALSE(defaults_.objectForKey("k"));
    EXPECT_TRUE(defaults_.removeObjectForKey("k"));
    // The next write keeps the file aside and starts afresh.
    ASSERT_TRUE(defaults_.setBool("k", false));
    EXPECT_EQ(defaults_.boolForKey("k"), false);
    EXPECT_TRUE(std::filesystem::exists(setAside()));
    std::filesystem::remove(setAside());
  }

  // Nesting a suite could plausibly hold survives a rewrite untouched.
  const std::string nested = std::string(100, '[') + "1.5" + std::string(100, ']');
  writeSuiteFile(R"({"other":{"kind":)" + nested + "}}");
  ASSERT_TRUE(defaults_.setBool("k", true));
  EXPECT_NE(fs_.readFile(suiteFile())->find(nested), std::string::npos);
}

TEST_F(UserDefaultsTest, TypedGettersNeverConvertBetweenKinds) {
  ASSERT_TRUE(defaults_.setBool("bool", true));
  ASSERT_TRUE(defaults_.setNumber("one", 1));
  ASSERT_TRUE(defaults_.setString("text true", "true"));
  ASSERT_TRUE(defaults_.setString("text one", "1"));
  // The same four characters as "text true", stored as data, so only the recorded kind can tell
  // the two apart.
  ASSERT_TRUE(defaults_.setData("bytes", "true"));

  struct Case {
    const char* key;
    bool isBool, isNumber, isString, isData;
  };
  const Case cases[] = {
      {"bool", true, false, false, false},      {"one", false, true, false, false},
      {"text true", false, false, true, false}, {"text one", false, false, true, false},
      {"bytes", false, false, false, true},     {"absent", false, false, false, false},
  };
  for (const auto& c : cases) {
    // Compares presence rather than value: a getter for the wrong kind has to give nothing at all,
    // not false, zero or an empty string.
    EXPECT_EQ(defaults_.boolForKey(c.key).has_value(), c.isBool) << c.key;
    EXPECT_EQ(defaults_.numberForKey(c.key).has_value(), c.isNumber) << c.key;
    EXPECT_EQ(defaults_.stringForKey(c.key).has_value(), c.isString) << c.key;
    EXPECT_EQ(defaults_.dataForKey(c.key).has_value(), c.isData) << c.key;
  }

  // A new value replaces the old one, kind and all.
  ASSERT_TRUE(defaults_.setString("bool", "yes"));
  EXPECT_FALSE(defaults_.boolForKey("bool"));
  EXPECT_EQ(defaults_.stringForKey("bool"), "yes");
}

TEST_F(UserDefaultsTest, RemoveDropsOnlyThatKey) {
  EXPECT_TRUE(defaults_.removeObjectForKey("never written"));  // no suite yet: nothing to do
  ASSERT_TRUE(defaults_.setBool("a", true));
  ASSERT_TRUE(defaults_.setNumber("b", 2));
  EXPECT_TRUE(defaults_.removeObjectForKey("a"));
  // Removing a key that is already gone counts as success, so callers need not check for it first.
  EXPECT_TRUE(defaults_.removeObjectForKey("a"));
  EXPECT_FALSE(defaults_.objectForKey("a"));
  EXPECT_EQ(defaults_.numberForKey("b"), 2.0);
}

TEST_F(UserDefaultsTest, ValuesThatCannotBeStoredAreRefused) {
  ASSERT_TRUE(defaults_.setNumber("n", 1));
  // JSON has no way to write a NaN or an infinity, so such a number is turned down before it
  // reaches the file.
  EXPECT_FALSE(defaults_.setNumber("n", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(defaults_.setNumber("n", std::numeric_limits<double>::infinity()));
  // The byte C3 opens a two-byte sequence, and "(" cannot continue one. Keys are held to the same
  // rule, as the next line shows with FF, a byte that UTF-8 never uses.
  EXPECT_FALSE(defaults_.setString("n", "\xC3("));  // not UTF-8
  EXPECT_FALSE(defaults_.setBool("\xFF", true));
  // The refused calls must leave the earlier value in place rather than clear it.
  EXPECT_EQ(defaults_.numberForKey("n"), 1.0);
}

TEST_F(UserDefaultsTest, DamagedFilesAndUnknownEntriesReadAsAbsent) {
  const std::string damaged[] = {
      "",
      "not json",
      "[1, 2]",
      "{\"k\": {\"bool\": true}",          // cut short
      "{\"k\": {\"bool\": true}} extra",   // trailing bytes
      "{\"k\": {\"string\": \"\xC3(\"}}",  // not UTF-8
  };
  for (const auto& text : damaged) {
    writeSuiteFile(text);
    EXPECT_FALSE(defaults_.objectForKey("k")) << text;
  }

  // An entry counts only if it is an object with one known kind whose value has the matching JSON
  // type. "abc" is not a multiple of four characters long, and "ab!=" holds a character outside
  // the base64 alphabet. These faults stay with their own entries: "good" and "integer" still
  // read, unlike in the damaged files above, where nothing does.
  writeSuiteFile(R"({
    "good": {"bool": true},
    "integer": {"number": 7},
    "boolAsString": {"bool": "true"},
    "numberAsString": {"number": "1"},
    "stringAsNumber": {"string": 5},
    "unknownKind": {"colour": "#FF8800"},
    "twoKinds": {"bool": true, "string": "x"},
    "bare": true,
    "nullValue": null,
    "badBase64": {"data": "abc"},
    "badBase64Char": {"data": "ab!="}
  })");
  EXPECT_EQ(defaults_.boolForKey("good"), true);
  EXPECT_EQ(defaults_.numberForKey("integer"), 7.0);
  for (const char* key : {"boolAsString", "numberAsString", "stringAsNumber", "unknownKind",
                          "twoKinds", "bare", "nullValue", "badBase64", "badBase64Char"}) {
    EXPECT_FALSE(defaults_.objectForKey(key)) << key;
  }

  // A write keeps the entries it does not understand for whoever wrote them.
  ASSERT_TRUE(defaults_.setBool("good", false));
  // The getters hide the unknown entry, so only the raw text can show that it outlived the write.
  EXPECT_NE(fs_.readFile(suiteFile())->find("#FF8800"), std::string::npos);
  EXPECT_EQ(defaults_.boolForKey("good"), false);
}

TEST_F(UserDefaultsTest, AWriteOverADamagedFileKeepsItBeside) {
  for (const char* text : {"garbage one", "garbage two"}) {
    writeSuiteFile(text);
    ASSERT_TRUE(defaults_.setString("k", "v"));
    EXPECT_EQ(defaults_.stringForKey("k"), "v");
    // Removing a key keeps the good file as it is.
    EXPECT_TRUE(defaults_.removeObjectForKey("absent"));
  }
  EXPECT_EQ(fs_.readFile(setAside()), "garbage one");
  EXPECT_EQ(fs_.readFile(setAside("-2")), "garbage two");
}

// A suite of `size` bytes holding "k" = "v", padded with white space.
std::string suiteOfSize(std::uint64_t size) {
  const std::string start = R"({"k": {"string": "v"})";
  return start + std::string(size - start.size() - 2, ' ') + "}\n";
}

// A suite is judged by its size before a byte of it is read: up to the bound it is read, past it
// it is no settings, without being read at all, whatever its size.
TEST_F(UserDefaultsTest, ASuiteIsReadUpToItsBoundAndPastItIsNoSettingsUnread) {
  constexpr std::uint64_t kBound = UserDefaults::kMaxSuiteBytes;
  const std::vector<std::pair<std::uint64_t, bool>> cases = {
      {kBound - 1, true}, {kBound, true}, {kBound + 1, false}, {std::uint64_t{300} << 20, false}};
  for (const auto& [size, read] : cases) {
    // The large ones sparse: the bytes past the bound are never there to be read.
    writeSuiteFile(suiteOfSize(std::min(size, kBound)));
    ASSERT_EQ(::truncate(suiteFile().c_str(), static_cast<off_t>(size)), 0);
    const int readsBefore = fs_.reads();
    EXPECT_EQ(defaults_.stringForKey("k"), read ? std::optional<std::string>("v") : std::nullopt)
        << size;
    EXPECT_EQ(fs_.reads() - readsBefore, read ? 1 : 0) << size;
  }
}

// Past its bound, damaged or nested too deep, a suite is handled alike: it answers nothing, a
// removal leaves it as it is, and the next write sets it aside and starts the suite afresh, so
// writes go on.
TEST_F(UserDefaultsTest, ASuitePastItsBoundOrDamagedIsSetAsideByTheNextWrite) {
  const std::uint64_t bound = UserDefaults::kMaxSuiteBytes;
  const std::vector<std::pair<const char*, std::uint64_t>> cases = {
      {"a byte past the bound", bound + 1},
      {"300 MiB", std::uint64_t{300} << 20},
      {"damaged", 0},
  };
  for (const auto& [what, size] : cases) {
    SCOPED_TRACE(what);
    fs_.removeAll(suiteFile().parent_path());
    if (size == 0) {
      writeSuiteFile(R"({"k": {"string": "v"})");  // cut short
    } else {
      writeSuiteFile(suiteOfSize(bound));
      ASSERT_EQ(::truncate(suiteFile().c_str(), static_cast<off_t>(size)), 0);
    }
    const std::uintmax_t bytes = std::filesystem::file_size(suiteFile());

    EXPECT_FALSE(defaults_.objectForKey("k"));
    EXPECT_TRUE(defaults_.removeObjectForKey("k"));
    EXPECT_EQ(std::filesystem::file_size(suiteFile()), bytes) << "left as it is";

    ASSERT_TRUE(defaults_.setString("other", "x"));
    EXPECT_EQ(std::filesystem::file_size(setAside()), bytes);
    EXPECT_EQ(defaults_.stringForKey("other"), "x");
    EXPECT_FALSE(defaults_.objectForKey("k"));
    ASSERT_TRUE(defaults_.setBool("more", true));
    EXPECT_EQ(defaults_.stringForKey("other"), "x");
    EXPECT_EQ(fs_.listDirectory(suiteFile().parent_path()).size(), 2u);
  }
}

// A write that would take the suite past its bound would have the next write set it aside, the
// new value and every other with it: it is refused instead, the suite left as it was.
TEST_F(UserDefaultsTest, AWriteThatWouldTakeTheSuitePastItsBoundIsRefused) {
  ASSERT_TRUE(defaults_.setString("k", ""));
  const std::uint64_t framing = std::filesystem::file_size(suiteFile());
  const std::string longest(UserDefaults::kMaxSuiteBytes - framing, 'a');
  ASSERT_TRUE(defaults_.setString("k", longest));
  EXPECT_EQ(std::filesystem::file_size(suiteFile()), UserDefaults::kMaxSuiteBytes);
  EXPECT_EQ(defaults_.stringForKey("k"), longest);

  EXPECT_FALSE(defaults_.setString("k", longest + "a"));
  EXPECT_FALSE(defaults_.setBool("another", true));
  EXPECT_EQ(defaults_.stringForKey("k"), longest);
  EXPECT_EQ(std::filesystem::file_size(suiteFile()), UserDefaults::kMaxSuiteBytes);
  // Room made again, the others go in.
  ASSERT_TRUE(defaults_.setString("k", "short"));
  EXPECT_TRUE(defaults_.setBool("another", true));
}

TEST_F(UserDefaultsTest, InvalidSuiteNamesReadAndWriteNothing) {
  for (const std::string& name :
       {std::string(), std::string("."), std::string(".."), std::string("../escape"),
        std::string("a/b"), std::string("nul\0name", 8)}) {
    UserDefaults suite(fs_, dir_.path(), name, clock_);
    EXPECT_FALSE(suite.isOpen()) << name;
    EXPECT_FALSE(suite.setBool("k", true)) << name;
    EXPECT_FALSE(suite.objectForKey("k")) << name;
    EXPECT_FALSE(suite.removeObjectForKey("k")) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Preferences"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escape.json"));
  EXPECT_TRUE(UserDefaults(fs_, dir_.path(), "..hidden but plain", clock_).isOpen());
}

TEST_F(UserDefaultsTest, AFailedWriteLeavesTheOldValues) {
  using Fault = FaultyFileSystem::Fault;
  ASSERT_TRUE(defaults_.setString("k", "old"));
  ASSERT_TRUE(defaults_.setBool("other", true));
  for (const Fault fault : {Fault::open, Fault::append, Fault::sync, Fault::close, Fault::rename,
                            Fault::lock, Fault::createDirectory, Fault::read}) {
    fs_.fail(fault);
    EXPECT_FALSE(defaults_.setString("k", "new")) << static_cast<int>(fault);
    if (fault != Fault::createDirectory) {
      EXPECT_FALSE(defaults_.removeObjectForKey("other")) << static_cast<int>(fault);
    }
    fs_.fail(Fault::none);
    EXPECT_EQ(defaults_.stringForKey("k"), "old") << static_cast<int>(fault);
    EXPECT_EQ(defaults_.boolForKey("other"), true) << static_cast<int>(fault);
  }
  // A suite that could not be read is never set aside or written over: the failure may pass.
  EXPECT_EQ(fs_.listDirectory(suiteFile().parent_path()),
            std::vector<std::string>{"group.test.json"});
}

// The real file system on a manual clock: a file this object writes is stamped with the clock's
// time (coarsely: every file gets the one stamp of the latest write), and statuses are taken at
// the clock's time. Counts reads of each file, and locks taken.
class ClockedFileSystem final : public FileSystemWrapper {
 public:
  ClockedFileSystem() : FileSystemWrapper(FileSystem::real()) {}

  // The clock moves only here, so a file's age is exactly what a test has added since it was last
  // written through this object.
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  int reads(const Path& p) {
    std::lock_guard lock(mutex_);
    // Indexing adds a zero for a path that has not been read yet, so asking about one is fine.
    return reads_[p];
  }
  int locks() {
    std::lock_guard lock(mutex_);
    return locks_;
  }

  std::unique_ptr<FileLock> lock(const Path& p, LockKind kind) override {
    {
      // mutex_ is released before the real lock is taken. That lock may wait for another thread,
      // which needs mutex_ for its own calls on this file system before it can finish and let go.
      std::lock_guard lock(mutex_);
      ++locks_;
    }
    return FileSystemWrapper::lock(p, kind);
  }

  using FileSystemWrapper::readFile;
  std::optional<std::string> readFile(const Path& p, const ReadLimits& limits) override {
    {
      std::lock_guard lock(mutex_);
      // Counted before the read, so an attempt that fails counts as well.
      ++reads_[p];
    }
    return FileSystemWrapper::readFile(p, limits);
  }
  std::unique_ptr<WritableFile> newWritableFile(const Path& p, unsigned mode, bool exclusive,
                                                Symlinks symlinks) override {
    {
      std::lock_guard lock(mutex_);
      // Stamped when the file is opened for writing, not when it is closed. There is one stamp for
      // all paths, so a later write to another file changes this one's times too.
      stamp_ = now_;
    }
    return FileSystemWrapper::newWritableFile(p, mode, exclusive, symlinks);
  }
  std::optional<FileStatus> status(const Path& p) override {
    // Identity and size stay real, and only the times are replaced, for a file that exists. A file
    // changed by something other than this object therefore keeps its old stamp, and its times
    // give no hint of the change.
    auto status = FileSystemWrapper::status(p);
    std::lock_guard lock(mutex_);
    if (status) {
      status->modified = status->changed = stamp_;
      status->takenAt = now_;
    }
    return status;
  }

 private:
  // Guards the clock, the stamp and the counters, which reader threads and a writing thread use at
  // the same time.
  std::mutex mutex_;
  // Starts far from zero, at fifty years of 365 days, so that advancing it gives ordinary later
  // times.
  std::chrono::nanoseconds now_ = std::chrono::hours(24 * 365 * 50);
  std::chrono::nanoseconds stamp_{0};
  std::map<Path, int> reads_;
  int locks_ = 0;
};

// Long enough for a written file to count as settled; the table in the first test below shows that
// half a second is not.
constexpr std::chrono::minutes kLater{1};

class UserDefaultsCacheTest : public ::testing::Test {
 protected:
  Path suiteFile() const { return dir_.path() / "Preferences" / "group.test.json"; }
  UserDefaults suite() { return UserDefaults(fs_, dir_.path(), "group.test", clock_); }
  // Another process's view of the same suite: its own file system, none of this one's clock.
  UserDefaults otherProcess() {
    return UserDefaults(FileSystem::real(), dir_.path(), "group.test", clock_);
  }

  testing_support::TempDir dir_;
  ClockedFileSystem fs_;
  ManualClock clock_;
};

TEST_F(UserDefaultsCacheTest, AnUnchangedFileIsReadOnlyOnce) {
  // Just written, the file may change again within the same tick of its times, unseen: it is read
  // every time, under the suite's lock, until its last change is well in the past. Then it is read
  // once, and the kept suite answers without waiting on the lock.
  struct Case {
    const char* name;
    std::chrono::nanoseconds age;
    int reads;
    int locks;
  };
  const Case cases[] = {
      {"just written", std::chrono::nanoseconds(0), 10, 10},
      {"written a moment ago", std::chrono::milliseconds(500), 10, 10},
      {"written long ago", kLater, 1, 1},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    ClockedFileSystem fs;
    ASSERT_TRUE(
        UserDefaults(fs, dir.path(), "group.test", clock_).setString("kb_keySize", "large"));
    ASSERT_TRUE(
        UserDefaults(fs, dir.path(), "group.test", clock_).setBool("kb_showNumberRow", false));
    fs.advance(c.age);
    const Path file = dir.path() / "Preferences" / "group.test.json";
    const int before = fs.reads(file);
    const int locksBefore = fs.locks();
    for (int i = 0; i < 5; ++i) {
      // A new object each time, as the keyboard makes one for each setting.
      EXPECT_EQ(UserDefaults(fs, dir.path(), "group.test", clock_).stringForKey("kb_keySize"),
                "large");
      EXPECT_EQ(UserDefaults(fs, dir.path(), "group.test", clock_).boolForKey("kb_showNumberRow"),
                false);
    }
    EXPECT_EQ(fs.reads(file) - before, c.reads) << c.name;
    EXPECT_EQ(fs.locks() - locksBefore, c.locks) << c.name;
  }
}

TEST_F(UserDefaultsCacheTest, TheNextReadSeesEveryChange) {
  struct Case {
    const char* name;
    // Whether the first read finds the file settled (so it is kept).
    bool readLater;
    std::function<void()> change;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"another process writes", true,
       [this] { ASSERT_TRUE(otherProcess().setString("k", "new")); }, "new"},
      {"replaced behind its back, same size", true,
       [this] {
         // "new" is as long as "old", and writing through the real file system leaves the clocked
         // stamp alone, so neither size nor times change. What differs is that another file now
         // stands at the path.
         ASSERT_TRUE(
             writeFileAtomically(FileSystem::real(), suiteFile(), R"({"k":{"string":"new"}})"));
       },
       "new"},
      {"rewritten in place later, same size", true,
       [this] { ASSERT_TRUE(writeFile(fs_, suiteFile(), R"({"k":{"string":"new"}})")); }, "new"},
      {"rewritten in place within the tick it was read in, same size", false,
       [this] { ASSERT_TRUE(writeFile(fs_, suiteFile(), R"({"k":{"string":"new"}})")); }, "new"},
      {"damaged", true,
       [this] {
         ASSERT_TRUE(writeFileAtomically(FileSystem::real(), suiteFile(), "{\"k\":{\"string\""));
       },
       std::nullopt},
      {"removed", true, [this] { ASSERT_TRUE(FileSystem::real().removeFile(suiteFile())); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs_.createDirectory(suiteFile().parent_path(), true, 0700));
    ASSERT_TRUE(writeFile(fs_, suiteFile(), R"({"k":{"string":"old"}})"));
    // A minute's age lets the reads below keep the contents. Without it, the rewrite in the same
    // tick shows no new size, stamp or file, and the new value is seen only because nothing was
    // kept.
    if (c.readLater) fs_.advance(kLater);
    ASSERT_EQ(suite().stringForKey("k"), "old");
    // Where the file has settled, this second read is answered from what the first one kept, so
    // the change below meets contents already in use.
    ASSERT_EQ(suite().stringForKey("k"), "old");
    c.change();
    EXPECT_EQ(suite().stringForKey("k"), c.expected);
    fs_.advance(kLater);
    // Asked again once the file has settled, when contents may be kept: the old value must not
    // come back, and a missing or damaged file must still give nothing.
    EXPECT_EQ(suite().stringForKey("k"), c.expected);
    // Clears the whole directory so that each row starts without files from the one before.
    FileSystem::real().removeAll(suiteFile().parent_path());
  }
}

TEST_F(UserDefaultsCacheTest, AWriteKeepsWhatAnotherProcessWroteSinceTheLastRead) {
  ASSERT_TRUE(suite().setString("mine", "a"));
  fs_.advance(kLater);
  ASSERT_EQ(suite().stringForKey("mine"), "a");  // kept now
  ASSERT_TRUE(otherProcess().setString("theirs", "b"));
  ASSERT_TRUE(suite().setString("mine", "c"));
  EXPECT_EQ(otherProcess().stringForKey("theirs"), "b");
  EXPECT_EQ(otherProcess().stringForKey("mine"), "c");

  // The same for a removal, and a damaged file written since is set aside, not written over.
  fs_.advance(kLater);
  ASSERT_EQ(suite().stringForKey("mine"), "c");
  ASSERT_TRUE(otherProcess().setString("theirs", "d"));
  ASSERT_TRUE(suite().removeObjectForKey("mine"));
  EXPECT_EQ(otherProcess().stringForKey("theirs"), "d");
  EXPECT_FALSE(otherProcess().stringForKey("mine"));

  fs_.advance(kLater);
  ASSERT_EQ(suite().stringForKey("theirs"), "d");
  ASSERT_TRUE(writeFileAtomically(FileSystem::real(), suiteFile(), "damaged"));
  ASSERT_TRUE(suite().setString("mine", "e"));
  const auto names = FileSystem::real().listDirectory(suiteFile().parent_path());
  const auto aside = std::find_if(names.begin(), names.end(), [](const std::string& name) {
    return name.starts_with("group.test.json.unreadable-");
  });
  ASSERT_NE(aside, names.end());
  EXPECT_EQ(FileSystem::real().readFile(suiteFile().parent_path() / *aside), "damaged");
  EXPECT_EQ(otherProcess().stringForKey("mine"), "e");
  EXPECT_FALSE(otherProcess().stringForKey("theirs"));
}

TEST_F(UserDefaultsCacheTest, ThreadsReadOneKeptFileWhileItIsRewritten) {
  ASSERT_TRUE(suite().setNumber("n", 0));
  fs_.advance(kLater);
  constexpr int kWrites = 20;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      // Each thread remembers its own last value, since threads may see a given write at different
      // moments.
      double last = 0;
      while (!done) {
        // One read is used for both the check and the update; a second call could already return a
        // later number.
        const auto n = suite().numberForKey("n");
        // Every write is whole and in order, so a reader never sees a value go back.
        if (!n || *n < last) ++wrong;
        if (n) last = *n;
      }
    });
  }
  // Written through the clocked file system, so each new file is stamped later than the last.
  for (int i = 1; i <= kWrites; ++i) {
    ASSERT_TRUE(suite().setNumber("n", i));
    // Ages the file just written, so the readers may keep it and the next write has to displace
    // kept contents.
    fs_.advance(kLater);
  }
  // Must come before the joins, because the readers loop until they see it.
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
  // After the last write no reader's older contents may linger: a new object has to see 20.
  EXPECT_EQ(suite().numberForKey("n"), kWrites);
}

}  // namespace
}  // namespace platform
