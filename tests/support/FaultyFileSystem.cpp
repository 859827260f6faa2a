#include "tests/support/FaultyFileSystem.h"

namespace testing_support {
namespace {

class FaultyWritableFile final : public platform::WritableFile {
 public:
  FaultyWritableFile(std::unique_ptr<platform::WritableFile> file, FaultyFileSystem& fs)
      : file_(std::move(file)), fs_(fs) {}

  bool append(std::string_view data) override {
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
    const bool closed = file_->close();
    return fs_.fault() != FaultyFileSystem::Fault::close && closed;
  }

 private:
  std::unique_ptr<platform::WritableFile> file_;
  FaultyFileSystem& fs_;
};

}  // namespace

std::unique_ptr<platform::WritableFile> FaultyFileSystem::newWritableFile(const platform::Path& p,
                                                                          unsigned mode,
                                                                          bool exclusive,
                                                                          platform::Symlinks symlinks) {
  if (fault_ == Fault::open) return nullptr;
  auto file = FileSystemWrapper::newWritableFile(p, mode, exclusive, symlinks);
  if (!file) return nullptr;
  return std::make_unique<FaultyWritableFile>(std::move(file), *this);
}

}  // namespace testing_support
