#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "store/ClipItem.h"

namespace store {

// The newest clips of the index, kept in a small file beside it, so that the readers that show only
// those (the strip, the widget, the repeat test) need not read a long history through: their cost
// stays that of sixty clips whatever the history holds.
//
// The file names the index it was made from by its status (file, size, times). Our insertions
// replace the index by renaming a new file over it, so any of them changes that status. Any other
// write to the index changes it too, because a digest is only made for a status that vouches for
// the index's contents (platform::FileStatus::vouchesForContents: its last write a whole stamping
// tick behind), so a later write, however soon and whatever its size, stamps a later time.
// Insertions predate the index they write so that it vouches at once, take its status as the
// rename lands and write the digest while no one else can write the index; a reader writes one
// only for an index settled past the tick.
//
// Long texts are kept whole up to kWholeTextBytes in all, newest first; any other text longer
// than kTextBytes is kept only as its first part (cut between user-perceived characters), and the
// clip is marked cut: one long copy among the newest would otherwise cost every reader of the
// digest its whole length at every launch. Readers that show a clip read the digest as it is; one
// that needs a cut clip's whole text reads the index.
//
// An insertion also notes how long the newest clip's record is when it wrote that record first in
// the index (just after its '['), so that its whole text, cut here, is read from there alone.
//
// An insertion marks, too, an index every record of which it wrote in the writer's own form, after
// checking the old ones or copying them from an index so marked: while the index still has the
// status named, the next insertion copies its records as they lie, without reading them.
//
// On disk: one line "tandrel-newest 3 <device> <inode> <size> <modified ns> <changed ns> <bytes>
// <first> <whole>" (<first>: the length of clip 0's record at the index's second byte, 0 when not
// known; <whole>: 1 for an index marked as written whole by an insertion, else 0), followed by " <n>" for each clip n (counted from 0, ascending) whose text is cut, then the clips
// as the index writes them, <bytes> long. A digest that is torn, stale or not ours (the earlier
// formats included) is no digest: the reader goes to the index.
class NewestDigest {
 public:
  // As many as the keyboard's strip shows, the most any bounded reader asks for.
  static constexpr std::size_t kClips = 60;
  // The most of a text kept. The widget draws at most the first 64 KiB of a title and the strip
  // 28 characters; the last kilobyte is room for the character that 64 KiB mark falls inside, so
  // the widget's cut of this part is its cut of the whole text.
  static constexpr std::size_t kTextBytes = (std::size_t{64} << 10) + 1024;
  // How much of the texts longer than kTextBytes is kept whole, the newest first: a text of up to
  // a megabyte (a long article, a source file) costs each reader of the digest a few megabytes,
  // and keeps the repeat test and the typing of that clip from reading the whole history.
  static constexpr std::size_t kWholeTextBytes = std::size_t{1} << 20;

  // The newest clips as kept: `cut[n]` when clip n's text is only its first part.
  struct Clips {
    std::vector<ClipItem> items;
    std::vector<bool> cut;
    // The length of items[0]'s record at the index's second byte; 0 when not known.
    std::uint64_t firstRecordBytes = 0;
    // Every record of the index is in the writer's own form, written by an insertion.
    bool writtenWhole = false;
  };

  // Where a digest cuts `text`: its size when it is kept whole, otherwise the last boundary between
  // user-perceived characters within kTextBytes (within a character only when the first is longer).
  static std::size_t keptTextBytes(std::string_view text);

  NewestDigest(platform::FileSystem& fs, platform::Path location);

  // The clips, in loading order, when the digest was made from the index whose status is now
  // `index`.
  std::optional<Clips> read(const platform::FileStatus& index) const;
  // Replaces the digest with `newest` (the first kClips at most) for the index whose status is
  // `index`. Not made durable: after a crash readers find it torn or stale and go to the index.
  // False, with nothing written, for a status that does not vouch for the index's contents.
  // `writtenWhole` only from an insertion that wrote every record of the index in its own form.
  // A clip n with `alreadyCut[n]` holds only the first part of its text, as a digest keeps it
  // (carried over from the digest before, or a new clip whose text was never held whole): it is
  // kept as it is and marked cut.
  bool write(const platform::FileStatus& index, std::span<const ClipItem> newest,
             std::uint64_t firstRecordBytes = 0, bool writtenWhole = false,
             const std::vector<bool>& alreadyCut = {}) const;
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
