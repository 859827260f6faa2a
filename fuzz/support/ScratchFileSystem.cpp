/*
 * Makes a uniquely named temporary directory on construction, removes it with its contents on
 * destruction, and wraps files opened for writing so that sync reports success without reaching
 * the real file. Their other calls are forwarded.
 */
#include "fuzz/support/ScratchFileSystem.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "fuzz/support/FuzzCheck.h"

namespace fuzzing {
namespace {

class UnsyncedFile : public platform::WritableFile {
 public:
  explicit UnsyncedFile(std::unique_ptr<platform::WritableFile> file) : file_(std::move(file)) {}
  bool append(std::string_view data) override { return file_->append(data); }
  bool sync() override { return true; }
  bool predate(std::chrono::nanoseconds by) override { return file_->predate(by); }
  bool close() override { return file_->close(); }

 private:
  std::unique_ptr<platform::WritableFile> file_;
};

platform::Path makeRoot() {
  // Memory-backed when the machine has it, so the disk sees none of the churn.
  std::error_code error;
  platform::Path base = "/dev/shm";
  // With an error code, a missing directory answers false instead of throwing, and the system's
  // temporary directory is used.
  if (!std::filesystem::is_directory(base, error) || ::access(base.c_str(), W_OK) != 0) {
    base = std::filesystem::temp_directory_path();
  }
  // mkdtemp overwrites the six X's in place, so this string must be writable and afterwards holds
  // the path to return.
  std::string pattern = (base / "tandrel-fuzz-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  return pattern;
}

}  // namespace

ScratchFileSystem::ScratchFileSystem()
    : FileSystemWrapper(platform::FileSystem::real()), root_(makeRoot()) {}

ScratchFileSystem::~ScratchFileSystem() {
  // Without it, a failed removal would throw out of the destructor and terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ScratchFileSystem::put(const platform::Path& path, std::string_view bytes) {
  FUZZ_CHECK(createDirectory(path.parent_path(), true, 0700));
  FUZZ_CHECK(platform::writeFile(*this, path, bytes));
}

std::unique_ptr<platform::WritableFile> ScratchFileSystem::newWritableFile(
    const platform::Path& path, unsigned mode, bool exclusive, platform::Symlinks symlinks) {
  auto file = target().newWritableFile(path, mode, exclusive, symlinks);
  // Wrapping a null would hide the failed open until the first append dereferenced it.
  if (!file) return nullptr;
  return std::make_unique<UnsyncedFile>(std::move(file));
}

}  // namespace fuzzing
