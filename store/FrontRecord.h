#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/UnicodeText.h"
#include "store/ClipItem.h"
#include "store/ClipItemCoding.h"
#include "store/RecordLetters.h"

namespace store {

// The record an insertion puts first in the new index, handed to the new file a piece at a time.
// A clip's record is usually held whole; a long text's is not: its text is read again from its
// source as the record is written, escaped a piece at a time, so that neither the text nor the
// record is ever held whole. Such a clip holds only the first part of its text (what the digest
// keeps), and its record is, byte for byte, what the writer makes of the clip with its whole text.
class FrontRecord {
 public:
  // Gives the text afresh at each call, a piece at a time.
  using TextOpener = std::function<platform::UnicodeText::Pieces()>;

  // The record as encodeClipItem wrote it.
  explicit FrontRecord(std::string record);
  // The record of `clip`, whose text is the one `open` gives or its first part: that text, with
  // ill-formed UTF-8 replaced as sanitizeUTF8 does, must start with it and be `clip.byteCount`
  // bytes long. None when the clip cannot be written. `clip` must outlive the record.
  static std::optional<FrontRecord> streamed(const ClipItem& clip, TextOpener open);

  // Hands the record to `sink`; false when it refused or the text did not read as before.
  bool writeTo(const ByteSink& sink);
  // What the last writeTo handed on, the record's length after a whole write.
  std::uint64_t bytes() const { return bytes_; }
  // Whether the last writeTo failed because the text's reading failed or gave another text.
  bool textFailed() const { return textFailed_; }
  // What RecordLetters::plain says of what the last writeTo handed on.
  bool plain() const { return letters_.plain(); }
  // Whether the clip holds only the first part of the text the record holds.
  bool cutText() const { return kept_.size() < textBytes_; }

 private:
  FrontRecord() = default;

  std::string head_;  // the whole record, or what comes before the text's characters
  std::string tail_;  // what comes after them
  TextOpener open_;
  std::string_view kept_;
  std::uint64_t textBytes_ = 0;
  std::uint64_t bytes_ = 0;
  bool textFailed_ = false;
  RecordLetters::Reading letters_;
};

}  // namespace store
