#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/foundation/FileSystem.h"

namespace testing_support {

// The real file system, except for one kind of call that can be made to fail on demand.
class FaultyFileSystem final : public platform::FileSystemWrapper {
 public:
  enum class Fault { none, open, append, appendAfter, sync, close, rename, syncDirectory,
                     createDirectory, lock, read };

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
    ++reads_;
    if (fault_ == Fault::read) return std::nullopt;
    return FileSystemWrapper::readFile(p, limits);
  }
  std::unique_ptr<platform::ReadableFile> openForReading(
      const platform::Path& p, const platform::ReadLimits& limits) override {
    ++reads_;
    if (fault_ == Fault::read) return nullptr;
    return FileSystemWrapper::openForReading(p, limits);
  }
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
  std::unique_ptr<platform::FileLock> lock(const platform::Path& p,
                                           platform::LockKind kind) override {
    if (fault_ == Fault::lock) return nullptr;
    return FileSystemWrapper::lock(p, kind);
  }

  Fault fault() const { return fault_; }
  // Files read so far (asked for, whether or not the read succeeded).
  int reads() const { return reads_; }


 private:
  std::atomic<Fault> fault_{Fault::none};
  std::atomic<int> reads_{0};
  std::atomic<int> appendsLeft_{0};
};

}  // namespace testing_support
