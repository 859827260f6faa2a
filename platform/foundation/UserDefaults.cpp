#include "platform/foundation/UserDefaults.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Environment.h"

namespace platform {
namespace {

// One JSON object per suite; each entry is a one-member object naming its kind, so a bool, a
// number, a string and bytes can never be taken for one another:
//   {"kb_keySize": {"string": "large"}, "kb_showClipStrip": {"bool": false},
//    "kb_keySpacing": {"number": 6.5}, "blob": {"data": "AAEC"}}
// Entries of any other shape are kept on rewrite but read as absent.
//
// simdjson reads: it validates UTF-8, bounds the nesting depth without recursing, and reads
// numbers correctly rounded. RapidJSON writes, numbers in a form that reads back to the same
// double.
constexpr unsigned kFileMode = 0600;
constexpr unsigned kDirectoryMode = 0700;
// Like the App Group containers: a link planted as the suites' folder or as a suite must not send
// a setting to, or bring one from, a file outside it.
constexpr Symlinks kSymlinks = Symlinks::refuse;
constexpr std::string_view kBoolKind = "bool";
constexpr std::string_view kNumberKind = "number";
constexpr std::string_view kStringKind = "string";
constexpr std::string_view kDataKind = "data";

using SuiteWriter =
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// `failed`: the bytes could not be read (a passing fault, or permissions), so the file may be
// good and must not be touched. `unreadable`: the bytes are not a suite, or are more than a suite
// may hold.
enum class FileState { missing, read, failed, unreadable };

// One read of the suite file. `root` points into the parser's buffers, so it is good only as long
// as this object lives.
struct SuiteFile {
  FileState state = FileState::missing;
  std::string bytes;
  simdjson::dom::parser parser;
  simdjson::dom::object root;
};

std::optional<UserDefaults::Value> decodeEntry(simdjson::dom::element entry) {
  simdjson::dom::object object;
  if (entry.get_object().get(object) != simdjson::SUCCESS || object.size() != 1) {
    return std::nullopt;
  }
  const simdjson::dom::key_value_pair member = *object.begin();
  const std::string_view kind = member.key;
  const simdjson::dom::element value = member.value;
  if (bool flag = false; kind == kBoolKind && value.get_bool().get(flag) == simdjson::SUCCESS) {
    return UserDefaults::Value(flag);
  }
  // Integers read as the nearest double, as any other number.
  if (double number = 0;
      kind == kNumberKind && value.get_double().get(number) == simdjson::SUCCESS) {
    return UserDefaults::Value(number);
  }
  if (std::string_view text; value.get_string().get(text) == simdjson::SUCCESS) {
    if (kind == kStringKind) return UserDefaults::Value(std::string(text));
    if (kind == kDataKind) {
      if (auto bytes = decodeBase64(text)) return UserDefaults::Value(UserDefaults::Data{*bytes});
    }
  }
  return std::nullopt;
}

bool writeString(SuiteWriter& writer, std::string_view text) {
  return writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

bool writeKey(SuiteWriter& writer, std::string_view key) {
  return writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

// The entry for `value`; false when it cannot be stored faithfully (a number that is not finite,
// text that is not UTF-8).
bool writeEntry(SuiteWriter& writer, const UserDefaults::Value& value) {
  if (!writer.StartObject()) return false;
  bool written = false;
  if (const bool* flag = std::get_if<bool>(&value)) {
    written = writeKey(writer, kBoolKind) && writer.Bool(*flag);
  } else if (const double* number = std::get_if<double>(&value)) {
    written = std::isfinite(*number) && writeKey(writer, kNumberKind) && writer.Double(*number);
  } else if (const std::string* text = std::get_if<std::string>(&value)) {
    written = writeKey(writer, kStringKind) && writeString(writer, *text);
  } else {
    const std::string encoded = encodeBase64(std::get<UserDefaults::Data>(value).bytes);
    written = writeKey(writer, kDataKind) && writeString(writer, encoded);
  }
  return written && writer.EndObject();
}

// Writes an entry this build does not understand as it was read. The depth is bounded by the
// parser, so the recursion is too.
bool copyElement(SuiteWriter& writer, simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      if (!writer.StartArray()) return false;
      for (const simdjson::dom::element child : simdjson::dom::array(element)) {
        if (!copyElement(writer, child)) return false;
      }
      return writer.EndArray();
    }
    case Type::OBJECT: {
      if (!writer.StartObject()) return false;
      for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element)) {
        if (!writeKey(writer, field.key) || !copyElement(writer, field.value)) return false;
      }
      return writer.EndObject();
    }
    case Type::INT64:
      return writer.Int64(std::int64_t(element));
    case Type::UINT64:
      return writer.Uint64(std::uint64_t(element));
    case Type::DOUBLE:
      return writer.Double(double(element));
    case Type::STRING:
      return writeString(writer, std::string_view(element));
    case Type::BOOL:
      return writer.Bool(bool(element));
    case Type::NULL_VALUE:
      return writer.Null();
  }
  return false;
}

// The suite as text: the entries of `old` (when there is one) but those named `key`, then `value`
// under `key` (when given). Nothing when the key or the value cannot be written.
std::optional<std::string> serialize(const SuiteFile* old, std::string_view key,
                                     const UserDefaults::Value* value) {
  rapidjson::StringBuffer buffer;
  SuiteWriter writer(buffer);
  if (!writer.StartObject()) return std::nullopt;
  if (old) {
    // A hand-edited file may name a key twice; none of its copies may survive a write.
    for (const simdjson::dom::key_value_pair field : old->root) {
      if (field.key == key) continue;
      if (!writeKey(writer, field.key) || !copyElement(writer, field.value)) return std::nullopt;
    }
  }
  if (value && (!writeKey(writer, key) || !writeEntry(writer, *value))) return std::nullopt;
  if (!writer.EndObject()) return std::nullopt;
  std::string out(buffer.GetString(), buffer.GetSize());
  out += '\n';
  return out;
}

void readSuite(FileSystem& fs, const Path& location, const std::optional<FileStatus>& status,
               SuiteFile& suite) {
  // Judged by its size, before a byte of it is read. A link in the way is refused as the read
  // below refuses it, and not set aside: that would rename in the folder it leads to.
  if (status && status->size > UserDefaults::kMaxSuiteBytes) {
    const bool linked = fs.isSymbolicLink(location) || fs.isSymbolicLink(location.parent_path());
    suite.state = linked ? FileState::failed : FileState::unreadable;
    return;
  }
  // A file that grew past the bound since its status fails to read, and is judged again next time.
  auto bytes = fs.readFile(location, ReadLimits{UserDefaults::kMaxSuiteBytes, kSymlinks});
  if (!bytes) {
    suite.state = fs.fileExists(location) ? FileState::failed : FileState::missing;
    return;
  }
  suite.bytes = std::move(*bytes);
  if (suite.bytes.capacity() - suite.bytes.size() < simdjson::SIMDJSON_PADDING) {
    suite.bytes.reserve(suite.bytes.size() + simdjson::SIMDJSON_PADDING);
  }
  // Too deep a document is an error here like any other damage (the parser's default bound of
  // 1024 levels; a suite needs two).
  const auto parsed = suite.parser.parse(suite.bytes.data(), suite.bytes.size(), false);
  suite.state = parsed.get_object().get(suite.root) == simdjson::SUCCESS ? FileState::read
                                                                         : FileState::unreadable;
}

// The suite files this process has read, kept while their status says they are unchanged, for
// every UserDefaults of the process (the keyboard makes a new one for each setting it reads).
class SuiteCache {
 public:
  static SuiteCache& shared() {
    static SuiteCache* cache = new SuiteCache();  // never destroyed: used until the process ends
    return *cache;
  }

  std::shared_ptr<const SuiteFile> find(const Path& location, const FileStatus& status) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(location);
    if (found == entries_.end() || !found->second.status.sameFileAs(status)) return nullptr;
    found->second.lastUse = ++uses_;
    return found->second.suite;
  }

  void keep(const Path& location, const FileStatus& status,
            std::shared_ptr<const SuiteFile> suite) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMostSuites && !entries_.count(location)) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
      }
      entries_.erase(oldest);
    }
    entries_[location] = Entry{status, std::move(suite), ++uses_};
  }

  void forget(const Path& location) {
    std::lock_guard lock(mutex_);
    entries_.erase(location);
  }

 private:
  // A process uses one or two suites; a test process goes through many in turn.
  static constexpr std::size_t kMostSuites = 8;

  struct Entry {
    FileStatus status;
    std::shared_ptr<const SuiteFile> suite;
    std::uint64_t lastUse = 0;
  };

  std::mutex mutex_;
  std::map<Path, Entry> entries_;
  std::uint64_t uses_ = 0;
};

// The suite at `location` as it stands, from the cache when the file is the one read before.
// Called inside a coordinated access. The status is taken before the read, so a file replaced in
// between is kept under the old status and read again next time, never the other way round.
std::shared_ptr<const SuiteFile> loadSuite(FileSystem& fs, const Path& location) {
  SuiteCache& cache = SuiteCache::shared();
  const std::optional<FileStatus> status = fs.status(location);
  if (status) {
    if (auto kept = cache.find(location, *status)) return kept;
  }
  auto suite = std::make_shared<SuiteFile>();
  readSuite(fs, location, status, *suite);
  // A read that failed may pass; only what the bytes said is kept.
  const bool lasting = suite->state == FileState::read || suite->state == FileState::unreadable;
  if (status && lasting && status->settled()) {
    cache.keep(location, *status, suite);
  } else {
    cache.forget(location);
  }
  return suite;
}

// The suite kept for `location` when the file is still the one it was read from; taken without
// the coordinated read. Suites are only ever replaced whole (written beside and renamed over), so a
// status that matches names that whole version: a writer still at work has changed nothing a
// reader can see yet, and this read simply comes before it, as it would had it taken the lock first.
std::shared_ptr<const SuiteFile> keptSuite(FileSystem& fs, const Path& location) {
  const std::optional<FileStatus> status = fs.status(location);
  return status ? SuiteCache::shared().find(location, *status) : nullptr;
}

bool contains(const SuiteFile& suite, std::string_view key) {
  return suite.state == FileState::read && suite.root.at_key(key).error() == simdjson::SUCCESS;
}

template <typename T>
std::optional<T> valueOfKind(std::optional<UserDefaults::Value> value) {
  if (!value) return std::nullopt;
  if (T* typed = std::get_if<T>(&*value)) return std::move(*typed);
  return std::nullopt;
}

}  // namespace

UserDefaults::UserDefaults(FileSystem& fs, const Path& deviceRoot, std::string_view suiteName,
                           const Clock* clock)
    : fs_(fs), clock_(clock), coordinator_(fs) {
  if (isValidSuiteName(suiteName)) {
    file_ = deviceRoot / "Preferences" / (std::string(suiteName) + ".json");
  }
}

UserDefaults UserDefaults::withSuiteName(std::string_view suiteName) {
  const Environment& environment = Environment::current();
  return UserDefaults(*environment.fs, environment.deviceRoot, suiteName, environment.clock);
}

bool UserDefaults::isValidSuiteName(std::string_view suiteName) {
  if (suiteName.empty() || suiteName == "." || suiteName == "..") return false;
  return suiteName.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(std::string_view key) {
  if (!file_) return std::nullopt;
  std::optional<Value> found;
  const auto answer = [&](const SuiteFile& suite) {
    if (suite.state != FileState::read) return;
    simdjson::dom::element entry;
    if (suite.root.at_key(key).get(entry) == simdjson::SUCCESS) found = decodeEntry(entry);
  };
  if (const auto kept = keptSuite(fs_, *file_)) {
    answer(*kept);
    return found;
  }
  coordinator_.coordinateReading(*file_,
                                 [&](const Path& location) { answer(*loadSuite(fs_, location)); });
  return found;
}

std::optional<bool> UserDefaults::boolForKey(std::string_view key) {
  return valueOfKind<bool>(objectForKey(key));
}

std::optional<double> UserDefaults::numberForKey(std::string_view key) {
  return valueOfKind<double>(objectForKey(key));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
  return valueOfKind<std::string>(objectForKey(key));
}

std::optional<UserDefaults::Data> UserDefaults::dataForKey(std::string_view key) {
  return valueOfKind<Data>(objectForKey(key));
}

bool UserDefaults::setObject(std::string_view key, const Value& value) {
  if (!file_ || !fs_.createDirectory(file_->parent_path(), true, kDirectoryMode)) return false;
  bool written = false;
  coordinator_.coordinateWriting(*file_, [&](const Path& location) {
    const auto suite = loadSuite(fs_, location);
    if (suite->state == FileState::failed) return;
    const auto text =
        serialize(suite->state == FileState::read ? suite.get() : nullptr, key, &value);
    // A suite past the bound would be set aside by the next write, this value and all.
    if (!text || text->size() > kMaxSuiteBytes) return;
    SuiteCache::shared().forget(location);
    // No other writer of the suite can be running now: what a killed one left is garbage.
    removeStaleTemporaries(fs_, location);
    // Kept beside the new suite, never written over: it may be a person's to mend.
    // Without a clock the name says "undated"; the numbering still keeps it unique.
    const Date now = clock_ ? clock_->now() : Date{std::numeric_limits<double>::quiet_NaN()};
    if (suite->state == FileState::unreadable && !setAsideUnreadable(fs_, location, now)) return;
    written = writeFileAtomically(fs_, location, *text, kFileMode, kSymlinks);
  });
  return written;
}

bool UserDefaults::removeObjectForKey(std::string_view key) {
  if (!file_) return false;
  // No directory means no suite, so nothing to remove and nothing to lock.
  if (!fs_.isDirectory(file_->parent_path())) return true;
  bool removed = false;
  coordinator_.coordinateWriting(*file_, [&](const Path& location) {
    const auto suite = loadSuite(fs_, location);
    if (suite->state == FileState::failed) return;
    // A missing or unreadable suite answers no key, and an unreadable one is left as it is.
    if (!contains(*suite, key)) {
      removed = true;
      return;
    }
    const auto text = serialize(suite.get(), key, nullptr);
    SuiteCache::shared().forget(location);
    removeStaleTemporaries(fs_, location);
    removed = text && writeFileAtomically(fs_, location, *text, kFileMode, kSymlinks);
  });
  return removed;
}

}  // namespace platform
