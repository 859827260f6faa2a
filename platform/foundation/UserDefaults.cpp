#include "platform/foundation/UserDefaults.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <climits>
#include <cmath>

#include "platform/foundation/DeviceRoot.h"

namespace platform {
namespace {

// One JSON object per suite; each entry is a one-member object naming its kind, so a bool, a
// number, a string and bytes can never be taken for one another:
//   {"kb_keySize": {"string": "large"}, "kb_showClipStrip": {"bool": false},
//    "kb_keySpacing": {"number": 6.5}, "blob": {"data": "AAEC"}}
// Entries of any other shape are kept on rewrite but read as absent.
constexpr unsigned kFileMode = 0600;
constexpr unsigned kDirectoryMode = 0700;
constexpr const char* kBoolKind = "bool";
constexpr const char* kNumberKind = "number";
constexpr const char* kStringKind = "string";
constexpr const char* kDataKind = "data";
// Full precision, so a number reads back as exactly the double that was written.
constexpr unsigned kParseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

// `failed`: the bytes could not be read (a passing fault, or permissions), so the file may be
// good and must not be touched. `unreadable`: the bytes are not a suite.
enum class FileState { missing, read, failed, unreadable };

rapidjson::Value nameOf(std::string_view key) {
  return rapidjson::Value(rapidjson::StringRef(key.data(), key.size()));
}

std::optional<std::string> encodeBase64(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3)) return std::nullopt;
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // EVP_DecodeBlock would skip blanks at the ends and count padding as data; only the exact
  // form our writer produces is taken.
  if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

std::optional<UserDefaults::Value> decodeEntry(const rapidjson::Value& entry) {
  if (!entry.IsObject() || entry.MemberCount() != 1) return std::nullopt;
  const auto& member = *entry.MemberBegin();
  const std::string_view kind(member.name.GetString(), member.name.GetStringLength());
  const auto& value = member.value;
  if (kind == kBoolKind && value.IsBool()) return UserDefaults::Value(value.GetBool());
  if (kind == kNumberKind && value.IsNumber()) return UserDefaults::Value(value.GetDouble());
  if (value.IsString()) {
    std::string text(value.GetString(), value.GetStringLength());
    if (kind == kStringKind) return UserDefaults::Value(std::move(text));
    if (kind == kDataKind) {
      if (auto bytes = decodeBase64(text)) return UserDefaults::Value(UserDefaults::Data{*bytes});
    }
  }
  return std::nullopt;
}

// The entry for `value`, or nothing when it cannot be stored faithfully.
std::optional<rapidjson::Value> encodeEntry(const UserDefaults::Value& value,
                                            rapidjson::Document::AllocatorType& allocator) {
  rapidjson::Value entry(rapidjson::kObjectType);
  if (const bool* flag = std::get_if<bool>(&value)) {
    entry.AddMember(rapidjson::StringRef(kBoolKind), rapidjson::Value(*flag), allocator);
  } else if (const double* number = std::get_if<double>(&value)) {
    if (!std::isfinite(*number)) return std::nullopt;
    entry.AddMember(rapidjson::StringRef(kNumberKind), rapidjson::Value(*number), allocator);
  } else if (const std::string* text = std::get_if<std::string>(&value)) {
    entry.AddMember(
        rapidjson::StringRef(kStringKind),
        rapidjson::Value(text->data(), static_cast<rapidjson::SizeType>(text->size()), allocator),
        allocator);
  } else {
    const auto encoded = encodeBase64(std::get<UserDefaults::Data>(value).bytes);
    if (!encoded) return std::nullopt;
    entry.AddMember(rapidjson::StringRef(kDataKind),
                    rapidjson::Value(encoded->data(),
                                     static_cast<rapidjson::SizeType>(encoded->size()), allocator),
                    allocator);
  }
  return entry;
}

// The suite as text; nothing when a key or a string is not UTF-8 (the writer refuses it).
std::optional<std::string> serialize(const rapidjson::Document& document) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>
      writer(buffer);
  if (!document.Accept(writer)) return std::nullopt;
  std::string out(buffer.GetString(), buffer.GetSize());
  out += '\n';
  return out;
}

FileState readSuite(FileSystem& fs, const Path& location, rapidjson::Document& document) {
  const auto bytes = fs.readFile(location);
  if (!bytes) return fs.fileExists(location) ? FileState::failed : FileState::missing;
  document.Parse<kParseFlags>(bytes->data(), bytes->size());
  if (document.HasParseError() || !document.IsObject()) return FileState::unreadable;
  return FileState::read;
}

// Keeps a suite we could not read beside the new one instead of writing over it. Runs inside the
// exclusive coordinated write, so no other writer can take the name between check and rename.
bool setAside(FileSystem& fs, const Path& location) {
  const std::string base = location.filename().string() + ".unreadable";
  Path target = location.parent_path() / base;
  for (int n = 2; fs.fileExists(target); ++n) {
    target = location.parent_path() / (base + "-" + std::to_string(n));
  }
  return fs.rename(location, target) && fs.syncDirectory(location.parent_path());
}

void eraseAll(rapidjson::Document& document, std::string_view key) {
  // A hand-edited file may name a key twice; none of its copies may survive a write.
  for (auto it = document.FindMember(nameOf(key)); it != document.MemberEnd();
       it = document.FindMember(nameOf(key))) {
    document.EraseMember(it);
  }
}

template <typename T>
std::optional<T> valueOfKind(std::optional<UserDefaults::Value> value) {
  if (!value) return std::nullopt;
  if (T* typed = std::get_if<T>(&*value)) return std::move(*typed);
  return std::nullopt;
}

}  // namespace

UserDefaults::UserDefaults(FileSystem& fs, const Path& deviceRoot, std::string_view suiteName)
    : fs_(fs), coordinator_(fs) {
  if (isValidSuiteName(suiteName)) {
    file_ = deviceRoot / "Preferences" / (std::string(suiteName) + ".json");
  }
}

UserDefaults UserDefaults::withSuiteName(std::string_view suiteName) {
  return UserDefaults(FileSystem::real(), DeviceRoot::path(), suiteName);
}

bool UserDefaults::isValidSuiteName(std::string_view suiteName) {
  if (suiteName.empty() || suiteName == "." || suiteName == "..") return false;
  return suiteName.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(std::string_view key) {
  if (!file_) return std::nullopt;
  std::optional<Value> found;
  coordinator_.coordinateReading(*file_, [&](const Path& location) {
    rapidjson::Document document;
    if (readSuite(fs_, location, document) != FileState::read) return;
    const auto entry = document.FindMember(nameOf(key));
    if (entry != document.MemberEnd()) found = decodeEntry(entry->value);
  });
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
    rapidjson::Document document;
    const FileState state = readSuite(fs_, location, document);
    if (state == FileState::failed) return;
    if (state != FileState::read) document.SetObject();
    auto entry = encodeEntry(value, document.GetAllocator());
    if (!entry) return;
    eraseAll(document, key);
    document.AddMember(rapidjson::Value(key.data(), static_cast<rapidjson::SizeType>(key.size()),
                                        document.GetAllocator()),
                       *entry, document.GetAllocator());
    const auto text = serialize(document);
    if (!text) return;
    if (state == FileState::unreadable && !setAside(fs_, location)) return;
    written = writeFileAtomically(fs_, location, *text, kFileMode);
  });
  return written;
}

bool UserDefaults::removeObjectForKey(std::string_view key) {
  if (!file_) return false;
  // No directory means no suite, so nothing to remove and nothing to lock.
  if (!fs_.isDirectory(file_->parent_path())) return true;
  bool removed = false;
  coordinator_.coordinateWriting(*file_, [&](const Path& location) {
    rapidjson::Document document;
    const FileState state = readSuite(fs_, location, document);
    if (state == FileState::failed) return;
    // A missing or unreadable suite answers no key, and an unreadable one is left as it is.
    if (state != FileState::read || document.FindMember(nameOf(key)) == document.MemberEnd()) {
      removed = true;
      return;
    }
    eraseAll(document, key);
    const auto text = serialize(document);
    removed = text && writeFileAtomically(fs_, location, *text, kFileMode);
  });
  return removed;
}

}  // namespace platform
