/*
 * Passes file calls on to the wrapped file system, except where the fault set at the moment makes
 * them fail. Opened files come back inside wrappers that refer to the FaultyFileSystem, so a fault
 * set after the opening still reaches them and their reads add to its counters; it must therefore
 * outlive them. copyFileRange takes the wrappers off again before it copies.
 */
#include "tests/support/FaultyFileSystem.h"

namespace testing_support {
namespace {

class FaultyWritableFile final : public platform::WritableFile {
 public:
  FaultyWritableFile(std::unique_ptr<platform::WritableFile> file, FaultyFileSystem& fs)
      : file_(std::move(file)), fs_(fs) {}

  bool append(std::string_view data) override {
    // Ask once per append, since appendFails uses up one of those left: after failAppendsAfter(2)
    // the counter gives 2, 1 and then 0, so the third append fails.
    if (fs_.appendFails()) {
      // A full disk: part of the data lands, then the write fails.
      file_->append(data.substr(0, data.size() / 2));
      return false;
    }
    return file_->append(data);
  }
  bool sync() override { return fs_.fault() != FaultyFileSystem::Fault::sync && file_->sync(); }
  bool predate(std::chrono::nanoseconds by) override { return file_->predate(by); }
  bool close() override {
    // The real file is closed whatever the fault, which changes only the answer.
    const bool closed = file_->close();
    return fs_.fault() != FaultyFileSystem::Fault::close && closed;
  }
  platform::WritableFile& inner() { return *file_; }

 private:
  std::unique_ptr<platform::WritableFile> file_;
  FaultyFileSystem& fs_;
};

class CountingReadableFile final : public platform::ReadableFile {
 public:
  CountingReadableFile(std::unique_ptr<platform::ReadableFile> file, FaultyFileSystem& fs)
      : file_(std::move(file)), fs_(fs) {}

  std::optional<std::size_t> read(char* into, std::size_t room) override {
    const auto got = file_->read(into, room);
    if (got) fs_.countRead(*got);
    return got;
  }
  // What the real file passes over by its offset is not read, so it is not counted.
  bool skip(std::uint64_t bytes) override { return file_->skip(bytes); }
  platform::ReadableFile& inner() { return *file_; }

 private:
  std::unique_ptr<platform::ReadableFile> file_;
  FaultyFileSystem& fs_;
};

}  // namespace

std::unique_ptr<platform::ReadableFile> FaultyFileSystem::openForReading(
    const platform::Path& p, const platform::ReadLimits& limits) {
  countOpen(p);
  if (fault_ == Fault::read) return nullptr;
  auto file = FileSystemWrapper::openForReading(p, limits);
  if (!file) return nullptr;
  return std::make_unique<CountingReadableFile>(std::move(file), *this);
}

std::optional<std::uint64_t> FaultyFileSystem::copyFileRange(platform::ReadableFile& from,
                                                             platform::WritableFile& to,
                                                             std::uint64_t bytes) {
  bytesAsked_ += bytes;
  // Zero stands for a refusal, so the caller can copy by itself; nullopt, below, stands for a
  // failure.
  if (fault_ == Fault::copyRefused) return 0;
  // The real file system copies between its own files, inside the wrappers.
  auto* source = dynamic_cast<CountingReadableFile*>(&from);
  // A file that is not one of these wrappers gives null here and is used as it is.
  auto* target = dynamic_cast<FaultyWritableFile*>(&to);
  platform::ReadableFile& in = source ? source->inner() : from;
  platform::WritableFile& out = target ? target->inner() : to;
  // With 7 bytes asked, 3 land. They go to the inner file, so append faults do not touch them, and
  // bytesCopied_ leaves them out.
  if (fault_ == Fault::copy) {
    // Half of it lands in the file, in the kernel or not, before the failure.
    platform::appendCopy(platform::FileSystem::real(), in, out, bytes / 2);
    return std::nullopt;
  }
  const auto copied = FileSystemWrapper::copyFileRange(in, out, bytes);
  // Adds what was reported as copied, not what was asked; a failed copy adds nothing.
  if (copied) bytesCopied_ += *copied;
  return copied;
}

std::unique_ptr<platform::WritableFile> FaultyFileSystem::newWritableFile(const platform::Path& p,
                                                                          unsigned mode,
                                                                          bool exclusive,
                                                                          platform::Symlinks symlinks) {
  // Answers before the real call, so the fault neither creates nor changes a file.
  if (fault_ == Fault::open) return nullptr;
  auto file = FileSystemWrapper::newWritableFile(p, mode, exclusive, symlinks);
  if (!file) return nullptr;
  return std::make_unique<FaultyWritableFile>(std::move(file), *this);
}

}  // namespace testing_support
