#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/ClipItem.h"

namespace store {

// The last index.json this process read or wrote, kept as its bytes with what was learnt from
// them. The file is still read by every operation; when what is read equals these bytes, that
// knowledge is reused instead of decoding twenty megabytes again. Different bytes (another
// process wrote) are simply decoded anew.
class IndexSnapshot {
 public:
  bool matches(std::string_view bytes) const { return bytes_ && *bytes_ == bytes; }

  // The bytes decode, and are exactly what this store writes (so a clip can be put in front of
  // them without decoding and rewriting every record).
  void rememberWritten(std::string bytes);
  // The same, knowing `newest`, the clip loading them would put first (none when empty).
  void rememberWritten(std::string bytes, std::optional<ClipItem> newest);
  // The bytes decode, and `newest` is the clip loading them would put first (none when empty).
  void rememberNewest(std::string bytes, std::optional<ClipItem> newest);
  void forget();

  bool newestKnown() const { return newestKnown_; }
  const std::optional<ClipItem>& newest() const { return newest_; }
  bool inWrittenForm() const { return writtenForm_; }

  // These bytes with `item` in front, in written form; none (and nothing changed) when the
  // snapshot is not in written form or the item cannot be written. The bytes are taken over to
  // build the result, so until `advance` makes the result the snapshot once it is written
  // (carrying the newest clip forward), or `forget`, nothing matches.
  std::optional<std::string> prepend(const ClipItem& item);
  void advance(std::string written, const ClipItem& inserted);

 private:
  std::optional<std::string> bytes_;
  bool writtenForm_ = false;
  bool newestKnown_ = false;
  std::optional<ClipItem> newest_;
};

}  // namespace store
