#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "store/IndexPlaces.h"

namespace store {

// The records of an index walked in file order by their places (IndexPlaces), reading the index
// straight through a buffer: a record is looked at only where it lies, and one not wanted costs
// only its reading. A record's text is the element as the index holds it, without the comma or
// bracket after it; it is not checked here (the places vouch that the index decoded whole).
class PlacedRecords {
 public:
  PlacedRecords(platform::ReadableFile& index, IndexPlaces::Reader& places);

  // Steps to the next record: false at the end, or when the places or the index fail (`failed`).
  bool next();
  // Passes over the next `count` records by their entries alone (their bytes are read past only
  // when a later record's text is asked for); false when the places fail.
  bool skip(std::uint64_t count);
  // Steps to the next record that is not plain or whose bytes hold `run` (upper-case ASCII, met in
  // either case) where it starts: the index is scanned a buffer at a time, so a plain record
  // without the run costs its entry alone. The same run at every call; an empty run stops at every
  // record.
  bool nextHolding(std::string_view run);
  const IndexPlaces::Entry& entry() const { return entry_; }
  // The current record's text, read on first asking; valid until the next step. Empty when the
  // index cannot give it (then `failed`).
  std::string_view text();
  // Whether every record was walked and the index ended where the places say.
  bool finished() const { return finished_; }
  bool failed() const { return failed_; }

  // The element that lies from byte `from` to byte `to` of `index` (read from its start), as
  // `text` gives it; none when the index cannot give it.
  static std::optional<std::string> read(platform::ReadableFile& index, std::uint64_t from,
                                         std::uint64_t to);

 private:
  // Reads the index on until byte `to` (exclusive) is in the buffer, keeping from `keep` on.
  bool readTo(std::uint64_t keep, std::uint64_t to);
  // Whether `run` starts anywhere in the current record's bytes (it may go on into the next
  // record's); none when the index cannot say (then `failed`).
  std::optional<bool> runIn(std::string_view run);

  platform::ReadableFile& index_;
  IndexPlaces::Reader& places_;
  std::uint64_t size_;
  IndexPlaces::Entry entry_;
  std::optional<IndexPlaces::Entry> ahead_;
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
  std::uint64_t from_ = 0;  // the current record's first byte
  std::uint64_t to_ = 0;    // the next record's first byte, or the index's size
  std::vector<char> buffer_;
  std::uint64_t bufferAt_ = 0;  // the index byte the buffer holds first
  std::size_t begin_ = 0;  // where in buffer_ that byte is
  std::size_t held_ = 0;
  std::string long_;  // a record larger than the buffer
  std::string_view text_;
  bool textRead_ = false;
  // No place from the current record's start to `scan_` begins the run, unless `runAtScan_`.
  std::uint64_t scan_ = 0;
  bool runAtScan_ = false;
};

}  // namespace store
