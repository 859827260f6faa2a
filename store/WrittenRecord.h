#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace store {

// The index writer's own form of a record, recognised in place: an insertion copies the records
// of an index it wrote itself through unchanged, instead of decoding and writing each again,
// which was most of its time.

// Room for any createdAt text.
constexpr std::size_t kCreatedAtChars = 64;

// Writes createdAt as the index does: the shortest text that reads back to the same double. From
// 2^63 up the shortest form can be a bare integer of twenty or more digits, which JSON readers
// refuse or misread as 64-bit integers, so those are written in scientific form. Where the text
// ends; nothing for a time that is not finite.
char* writeCreatedAt(double seconds, char (&out)[kCreatedAtChars]);

struct WrittenRecord {
  std::size_t length = 0;  // of the record's text, '{' to '}'
  double createdAt = 0;
};

// The record at the start of `text` when it is byte for byte what the writer makes of the clip it
// holds (keys in field order, no white space, the id in upper case, the writer's escapes and
// numbers). Nothing otherwise, or when the record runs past `text`. Strings are not checked to be
// UTF-8: the caller validates the text it takes as a whole.
std::optional<WrittenRecord> matchWrittenRecord(std::string_view text);

}  // namespace store
