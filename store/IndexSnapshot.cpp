#include "store/IndexSnapshot.h"

#include "store/ClipItemCoding.h"

namespace store {

void IndexSnapshot::rememberWritten(std::string bytes) {
  if (!matches(bytes)) {
    newestKnown_ = false;
    newest_.reset();
  }
  bytes_ = std::move(bytes);
  writtenForm_ = true;
}

void IndexSnapshot::rememberNewest(std::string bytes, std::optional<ClipItem> newest) {
  if (!matches(bytes)) writtenForm_ = false;
  bytes_ = std::move(bytes);
  newestKnown_ = true;
  newest_ = std::move(newest);
}

void IndexSnapshot::forget() { *this = IndexSnapshot(); }

std::optional<std::string> IndexSnapshot::prepend(const ClipItem& item) const {
  if (!bytes_ || !writtenForm_) return std::nullopt;
  const auto record = encodeClipItem(item);
  if (!record) return std::nullopt;
  // Written form is a compact array: "[]" or "[" records joined by "," "]".
  std::string out;
  out.reserve(bytes_->size() + record->size() + 1);
  out += '[';
  out += *record;
  if (*bytes_ != "[]") out += ',';
  out.append(*bytes_, 1);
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
