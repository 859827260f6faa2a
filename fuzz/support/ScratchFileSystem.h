#pragma once

#include <memory>
#include <string_view>

#include "platform/foundation/FileSystem.h"

namespace fuzzing {

// The real file system, confined by convention to one fresh directory that lives as long as the
// object, with syncs answered at once: a fuzz target writes thousands of files a second and none
// has to survive a power cut. Every other call goes to the real file system unchanged.
class ScratchFileSystem : public platform::FileSystemWrapper {
 public:
  ScratchFileSystem();
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;
  ~ScratchFileSystem() override;

  const platform::Path& root() const { return root_; }

  // Puts `bytes` at `path` (under root()), making its directory first.
  void put(const platform::Path& path, std::string_view bytes);

  std::unique_ptr<platform::WritableFile> newWritableFile(const platform::Path& path, unsigned mode,
                                                          bool exclusive,
                                                          platform::Symlinks symlinks) override;
  bool syncDirectory(const platform::Path&) override { return true; }

 private:
  platform::Path root_;
};

}  // namespace fuzzing
