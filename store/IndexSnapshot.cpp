#include "store/IndexSnapshot.h"

#include "store/ClipItemCoding.h"

namespace store {
namespace {

// Reserved past a spliced index, so the next insertion's splice needs no new buffer either.
constexpr std::size_t kRoomForNextInsertion = 64 * 1024;
// Room enough for a good many more records. A rewritten index comes with most of the room above
// already; copying twenty megabytes to top it up would cost a fresh process, which never splices,
// more than the rewrite itself.
constexpr std::size_t kRoomEnough = kRoomForNextInsertion / 4;

// Held bytes without enough room get it up front, while no other copy of the index is being built.
void makeRoom(std::string& bytes) {
  if (bytes.capacity() - bytes.size() < kRoomEnough) {
    bytes.reserve(bytes.size() + kRoomForNextInsertion);
  }
}

}  // namespace

void IndexSnapshot::rememberWritten(std::string bytes) {
  if (!matches(bytes)) {
    newestKnown_ = false;
    newest_.reset();
  }
  bytes_ = std::move(bytes);
  makeRoom(*bytes_);
  writtenForm_ = true;
}

void IndexSnapshot::rememberWritten(std::string bytes, std::optional<ClipItem> newest) {
  rememberWritten(std::move(bytes));
  newestKnown_ = true;
  newest_ = std::move(newest);
}

void IndexSnapshot::rememberNewest(std::string bytes, std::optional<ClipItem> newest) {
  if (matches(bytes)) {
    // Keep the bytes already held: they may have room reserved for the next insertion.
    bytes.clear();
  } else {
    // Kept as read, without room: making room would copy the whole index into fresh memory, a cost
    // a reader (the widget's timeline, a duplicate test that finds a duplicate) should not pay.
    // Bytes read are never in written form, so an insertion re-encodes into a new buffer anyway.
    writtenForm_ = false;
    bytes_ = std::move(bytes);
  }
  newestKnown_ = true;
  newest_ = std::move(newest);
}

void IndexSnapshot::forget() { *this = IndexSnapshot(); }

std::optional<std::string> IndexSnapshot::prepend(const ClipItem& item) {
  if (!bytes_ || !writtenForm_) return std::nullopt;
  auto record = encodeClipItem(item);
  if (!record) return std::nullopt;
  // Written form is a compact array: "[]" or "[" records joined by "," "]".
  if (*bytes_ != "[]") *record += ',';
  // Spliced into the held bytes themselves (in place when there is room): the caller holds the
  // same bytes just read, and a third copy of a large index would be one too many.
  // Until `advance`, nothing matches; what is known of the newest clip waits for it.
  std::string out = std::move(*bytes_);
  bytes_.reset();
  writtenForm_ = false;
  if (out.capacity() - out.size() < record->size()) {
    out.reserve(out.size() + record->size() + kRoomForNextInsertion);
  }
  out.insert(1, *record);
  return out;
}

void IndexSnapshot::advance(std::string written, const ClipItem& inserted) {
  const bool carryNewest = newestKnown_;
  const std::optional<ClipItem> previous = std::move(newest_);
  bytes_ = std::move(written);
  writtenForm_ = true;
  newestKnown_ = carryNewest;
  // In front of the file, the new clip wins a tie in time.
  if (carryNewest && (!previous || inserted.createdAt >= previous->createdAt)) {
    newest_ = inserted;
  } else {
    newest_ = previous;
  }
}

}  // namespace store
