#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "store/ClipItem.h"

namespace store {

// The newest clips of the index, kept in a small file beside it, so that the readers that show only
// those (the strip, the widget, the repeat test) need not read a long history through: their cost
// stays that of sixty clips whatever the history holds.
//
// The file names the index it was made from by its status (file, size, times). Our insertions
// replace the index by renaming a new file over it, so any of them changes that status; so does
// any other change to the index, unless it keeps the size and falls within one tick of the file
// system's clock after the digest was made. Insertions write the digest while no one else can
// write the index; a reader writes one only for an index settled past that tick.
//
// On disk: one line "tandrel-newest 1 <device> <inode> <size> <modified ns> <changed ns> <bytes>",
// then the clips as the index writes them, <bytes> long. A digest that is torn, stale or not ours
// is no digest: the reader goes to the index.
class NewestDigest {
 public:
  // As many as the keyboard's strip shows, the most any bounded reader asks for.
  static constexpr std::size_t kClips = 60;

  NewestDigest(platform::FileSystem& fs, platform::Path location);

  // The clips, in loading order, when the digest was made from the index whose status is now
  // `index`.
  std::optional<std::vector<ClipItem>> read(const platform::FileStatus& index) const;
  // Replaces the digest with `newest` (the first kClips at most) for the index whose status is
  // `index`. Not made durable: after a crash readers find it torn or stale and go to the index.
  bool write(const platform::FileStatus& index, std::span<const ClipItem> newest) const;
  // Removes the digest; called before the index is replaced, so that no digest can outlive its
  // index even where a later file would take the same status.
  void discard() const;
  // Removes what a writer killed while writing left beside it. Only while no writer can run.
  void removeStaleTemporaries() const;

 private:
  platform::FileSystem& fs_;
  platform::Path location_;
};

}  // namespace store
