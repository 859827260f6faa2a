#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UUID.h"
#include "store/ClipItem.h"

namespace store {

// Where every record of the index lies, kept in a file beside it (`index.places`), so that a page,
// a search or a clip found by its id reads only the bytes it needs instead of decoding the whole
// history: a page of a million clips costs a plain read of the index up to it, not a parse.
//
// It is trusted exactly as the digest of the newest clips is (see NewestDigest): its first line
// names the index by a status that vouched for the index's contents when it was written, and it is
// made only from a pass that decoded every record (so the all-or-nothing rule already held), or by
// an insertion from the places of the index it rewrote, when every record of that index was in the
// writer's own form and so copied through as it lay. Any other write to the index changes its
// status, and the places are then no places: the reader goes back to the checked pass.
//
// On disk: one line "tandrel-places 1 <device> <inode> <size> <modified ns> <changed ns> <count>
// <in order> <first createdAt bits> <written form>" (<in order>: 1 when no clip is later than the
// one before it in file order; <written form>: 1 when every record is in the writer's own form),
// then <count> entries of 24 bytes in file order: where the record starts, counted
// back from the index's end (so the places of old records stay true when a record is put first),
// little-endian, and the clip's id. A file of any other length is torn and no places.
class IndexPlaces {
 public:
  static constexpr std::size_t kEntryBytes = 24;

  struct Entry {
    std::uint64_t fromEnd = 0;  // the index's size less the record's first byte
    platform::UUID::Bytes id{};
    bool plain = true;  // the record is RecordLetters::plain
  };
  struct Summary {
    std::uint64_t count = 0;
    bool inOrder = true;
    double firstCreatedAt = 0;  // the first record's, in file order; 0 for none
    // Every record is byte for byte what the writer makes of its clip (see WrittenRecord).
    bool writtenForm = false;
  };

  // The entries of places current for an index, read in file order, each checked against the one
  // before (starting further back from the end than the next, within the index): a torn or foreign
  // entry ends the reading with a failure rather than an answer.
  class Reader {
   public:
    Reader(std::unique_ptr<platform::ReadableFile> file, Summary summary, std::uint64_t indexSize);
    const Summary& summary() const { return summary_; }
    std::uint64_t indexSize() const { return indexSize_; }
    // The next entry; none at the end or when the entries fail their check (see `failed`).
    std::optional<Entry> next();
    // With `entry` the last one read: passes over the entries after it, each checked as `next`
    // checks it, for as long as `entry` is plain and the one after it starts at least `fromEnd`
    // back from the index's end (so that `entry`'s record ends there or before); `entry` is left
    // the first one not passed over. False when the entries fail their check.
    bool passPlain(Entry& entry, std::uint64_t fromEnd);
    bool failed() const { return failed_; }

   private:
    bool fill();

    std::unique_ptr<platform::ReadableFile> file_;
    Summary summary_;
    std::uint64_t indexSize_;
    std::uint64_t read_ = 0;
    std::uint64_t lastFromEnd_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
  };

  // Places made while a checked pass decodes the index: it is fed the index's bytes as they are
  // read (finding where each top-level record starts) and each decoded clip, and written only when
  // both agree to the end. The entries wait in a scratch file beside the places, so memory stays
  // that of a buffer at any history.
  class Builder {
   public:
    Builder(platform::FileSystem& fs, platform::Path location, platform::Path scratch,
            std::unique_ptr<platform::WritableFile> file, std::uint64_t indexSize);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void bytes(const char* data, std::size_t size);
    void clip(const ClipItem& item);
    // Writes the places for the index whose status is `index`, read whole and decoded (`writtenForm`
    // when its digest vouches that every record is in the writer's own form); false, with nothing
    // written, when the bytes and the clips disagree or the status does not vouch.
    bool finish(const platform::FileStatus& index, bool writtenForm);

   private:
    bool flush();

    platform::FileSystem& fs_;
    platform::Path location_;
    platform::Path scratch_;
    std::unique_ptr<platform::WritableFile> file_;
    std::uint64_t indexSize_;
    std::uint64_t position_ = 0;
    struct Start {
      std::uint64_t at;
      bool plain;
    };
    std::deque<Start> starts_;
    unsigned char previous_[2] = {0, 0};
    int depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    bool awaitingStart_ = false;
    bool broken_ = false;
    std::uint64_t count_ = 0;
    Summary summary_;
    double last_ = 0;
    std::string pending_;
  };

  IndexPlaces(platform::FileSystem& fs, platform::Path location);

  // The places, when they were made for the index whose status is now `index`.
  std::unique_ptr<Reader> open(const platform::FileStatus& index) const;
  // A builder for an index `indexSize` long, or none when its scratch cannot be made.
  std::unique_ptr<Builder> build(std::uint64_t indexSize) const;

  // Inside an insertion's exclusive write: the places are moved out of the way before the index is
  // replaced, so that none can outlive its index; `follow` then writes the new index's from them,
  // or `putBack` returns them when the index was not replaced.
  void setAside() const;
  // The places of the index `landed`, which is the index `before` with the clip `item`'s record,
  // `recordBytes` long, put first and every old record copied as it lay; `plain` as
  // RecordLetters::plain says of that record. Nothing when the places set aside were not current
  // for `before` or the sizes do not add up.
  void follow(const platform::FileStatus& before, const platform::FileStatus& landed,
              const ClipItem& item, std::uint64_t recordBytes, bool plain) const;
  void putBack() const;
  void discard() const;
  // Removes what a killed writer or reader left beside the places. Only while no one can run.
  void removeStaleTemporaries() const;

 private:
  std::unique_ptr<Reader> openAt(const platform::Path& path,
                                 const platform::FileStatus& index) const;

  platform::FileSystem& fs_;
  platform::Path location_;
  platform::Path aside_;
};

}  // namespace store
