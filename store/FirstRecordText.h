#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/FileSystem.h"
#include "store/ClipItem.h"
#include "store/JsonStringPieces.h"

namespace store {

// The text of the index's first record read a piece at a time, for the newest clip when the
// digest kept only its first part: a repeat test of a long text then holds a piece of the record,
// never the record. The record must be, byte for byte, what the writer makes of the clip the
// digest names (its other fields as the digest has them), its text starting with the part the
// digest kept; it is `recordBytes` long, just after the index's '[', and followed by ',' or ']'.
// The insertion writes its new record so; a record in another form (another writer's) is not
// read here, and the caller reads it whole.
class FirstRecordText {
 public:
  // How much of the file is read at a time.
  static constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

  FirstRecordText(platform::ReadableFile& file, const ClipItem& expected,
                  std::uint64_t recordBytes);

  // The next piece of the text (valid until the next call); empty at the end, once the whole
  // record has been read and checked; none when it is not that record or a read failed.
  std::optional<std::string_view> next();
  // Whether it answered none.
  bool failed() const { return failed_; }

 private:
  bool readExactly(std::size_t bytes, std::string& into);
  std::optional<std::string_view> fail();

  platform::ReadableFile& file_;
  const ClipItem& expected_;
  std::uint64_t recordBytes_;
  bool started_ = false;
  bool failed_ = false;
  bool ended_ = false;
  std::string tail_;              // what the writer puts after the text's closing quote
  std::uint64_t stringLeft_ = 0;  // bytes of the escaped text and its quote not read yet
  std::uint64_t decoded_ = 0;     // bytes of text given so far
  JsonStringPieces string_;
  std::string read_;
  std::string piece_;
};

}  // namespace store
