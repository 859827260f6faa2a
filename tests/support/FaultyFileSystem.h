#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/FileSystem.h"

namespace testing_support {

// The real file system, except for one kind of call that can be made to fail on demand.
class FaultyFileSystem final : public platform::FileSystemWrapper {
 public:
  enum class Fault { none, open, append, appendAfter, sync, close, rename, syncDirectory,
                     createDirectory, lock, read,
                     // A kernel copy fails halfway, after half the bytes landed.
                     copy,
                     // The kernel refuses to copy between the files: the caller copies itself.
                     copyRefused };

  FaultyFileSystem() : FileSystemWrapper(platform::FileSystem::real()) {}

  void fail(Fault fault) { fault_ = fault; }
  // Appends succeed `count` more times, then fail (Fault::append) from the next one on.
  void failAppendsAfter(int count) {
    appendsLeft_ = count;
    fault_ = Fault::appendAfter;
  }
  // Whether this append is one to fail.
  bool appendFails() {
    if (fault_ == Fault::append) return true;
    return fault_ == Fault::appendAfter && appendsLeft_.fetch_sub(1) <= 0;
  }

  using FileSystemWrapper::readFile;
  std::optional<std::string> readFile(const platform::Path& p,
                                      const platform::ReadLimits& limits) override {
    countOpen(p);
    if (fault_ == Fault::read) return std::nullopt;
    auto bytes = FileSystemWrapper::readFile(p, limits);
    if (bytes) wholeBytesRead_ += bytes->size();
    return bytes;
  }
  std::unique_ptr<platform::ReadableFile> openForReading(
      const platform::Path& p, const platform::ReadLimits& limits) override;
  // A file that cannot be read cannot be looked at either, so nothing kept from an earlier read
  // answers for it.
  std::optional<platform::FileStatus> status(const platform::Path& p) override {
    if (fault_ == Fault::read) return std::nullopt;
    return FileSystemWrapper::status(p);
  }
  std::unique_ptr<platform::WritableFile> newWritableFile(const platform::Path& p, unsigned mode,
                                                          bool exclusive,
                                                          platform::Symlinks symlinks) override;
  bool rename(const platform::Path& from, const platform::Path& to) override {
    return fault_ != Fault::rename && FileSystemWrapper::rename(from, to);
  }
  bool syncDirectory(const platform::Path& d) override {
    return fault_ != Fault::syncDirectory && FileSystemWrapper::syncDirectory(d);
  }
  bool createDirectory(const platform::Path& p, bool withIntermediates, unsigned mode) override {
    return fault_ != Fault::createDirectory &&
           FileSystemWrapper::createDirectory(p, withIntermediates, mode);
  }
  std::optional<std::uint64_t> copyFileRange(platform::ReadableFile& from,
                                             platform::WritableFile& to,
                                             std::uint64_t bytes) override;
  std::unique_ptr<platform::FileLock> lock(const platform::Path& p,
                                           platform::LockKind kind) override {
    if (fault_ == Fault::lock) return nullptr;
    return FileSystemWrapper::lock(p, kind);
  }

  Fault fault() const { return fault_; }
  // Files read so far (asked for, whether or not the read succeeded).
  int reads() const { return reads_; }
  // Those of them of files named `name`.
  int readsOf(const std::string& name) const {
    const std::lock_guard lock(readsMutex_);
    const auto found = readsByName_.find(name);
    return found == readsByName_.end() ? 0 : found->second;
  }
  void countOpen(const platform::Path& p) {
    ++reads_;
    const std::lock_guard lock(readsMutex_);
    ++readsByName_[p.filename().string()];
  }
  // Bytes handed to this process by reads of opened files, and bytes the kernel copied for it.
  std::uint64_t bytesRead() const { return bytesRead_; }
  std::uint64_t bytesCopied() const { return bytesCopied_; }
  // Bytes asked of copyFileRange, whether the kernel copied them or not.
  std::uint64_t bytesAskedToCopy() const { return bytesAsked_; }
  void countRead(std::uint64_t bytes) { bytesRead_ += bytes; }
  // Bytes handed to this process by whole-file reads (readFile), apart from the others.
  std::uint64_t wholeBytesRead() const { return wholeBytesRead_; }


 private:
  std::atomic<Fault> fault_{Fault::none};
  std::atomic<int> reads_{0};
  mutable std::mutex readsMutex_;
  std::map<std::string, int> readsByName_;
  std::atomic<int> appendsLeft_{0};
  std::atomic<std::uint64_t> bytesRead_{0};
  std::atomic<std::uint64_t> wholeBytesRead_{0};
  std::atomic<std::uint64_t> bytesCopied_{0};
  std::atomic<std::uint64_t> bytesAsked_{0};
};

}  // namespace testing_support
