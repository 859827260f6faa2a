/*
 * Checks and decodes an index's first record in one forward pass, giving its text out in pieces.
 * The first call to next encodes the expected clip with an empty text to learn the bytes around
 * the text, and compares the opening ones with the file. The string is then decoded and compared
 * with the kept part. The bytes after the text are compared last, so earlier pieces are confirmed
 * only once an empty piece arrives, and a failure is final.
 */
#include "store/FirstRecordText.h"

#include <algorithm>

#include "store/ClipItemCoding.h"

namespace store {
namespace {

// Unescaped quotes are the document's own, so this occurs once in a record, where its text is.
constexpr std::string_view kEmptyText = ",\"text\":\"\"";

}  // namespace

// Nothing is read yet. `file` and `expected` are held by reference, so both must outlive this
// object.
FirstRecordText::FirstRecordText(platform::ReadableFile& file, const ClipItem& expected,
                                 std::uint64_t recordBytes)
    : file_(file), expected_(expected), recordBytes_(recordBytes) {}

std::optional<std::string_view> FirstRecordText::fail() {
  failed_ = true;
  return std::nullopt;
}

bool FirstRecordText::readExactly(std::size_t bytes, std::string& into) {
  into.resize(bytes);
  for (std::size_t at = 0; at < bytes;) {
    const auto got = file_.read(into.data() + at, bytes - at);
    if (!got || *got == 0) return false;
    at += *got;
  }
  return true;
}

std::optional<std::string_view> FirstRecordText::next() {
  if (failed_) return std::nullopt;
  if (ended_) return std::string_view();
  if (!started_) {
    started_ = true;
    if (!expected_.text) return fail();
    ClipItem shape = expected_;
    shape.text = std::string();
    const auto written = encodeClipItem(shape);
    if (!written) return fail();
    const std::size_t at = written->find(kEmptyText);
    if (at == std::string::npos) return fail();
    // The head takes in the opening quote and the tail starts after the closing one, which is
    // counted with the string. For a record of 100 bytes, a head of 60 and a tail of 10 leave
    // stringLeft_ at 30: 29 escaped bytes and the quote.
    const std::size_t headBytes = at + kEmptyText.size() - 1;
    tail_ = written->substr(headBytes + 1);
    if (recordBytes_ <= headBytes + tail_.size()) return fail();
    stringLeft_ = recordBytes_ - headBytes - tail_.size();
    if (!readExactly(headBytes + 1, read_) || read_[0] != '[' ||
        std::string_view(read_).substr(1) != std::string_view(*written).substr(0, headBytes)) {
      return fail();
    }
  }
  const std::string& kept = *expected_.text;
  piece_.clear();
  // A read can decode to nothing, as when it holds only the closing quote. An empty piece means
  // the end to the caller, so the loop goes on instead of returning it.
  while (piece_.empty()) {
    if (stringLeft_ == 0) {
      // The quote must have been the string's last byte, and the rest the writer's.
      std::string after;
      if (string_.state() != JsonStringPieces::State::ended || decoded_ < kept.size() ||
          !readExactly(tail_.size() + 1, after) ||
          std::string_view(after).substr(0, tail_.size()) != tail_ ||
          (after.back() != ',' && after.back() != ']')) {
        return fail();
      }
      ended_ = true;
      return std::string_view();
    }
    read_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stringLeft_, kPieceBytes)));
    const auto got = file_.read(read_.data(), read_.size());
    if (!got || *got == 0) return fail();
    const std::string_view bytes(read_.data(), *got);
    stringLeft_ -= *got;
    if (string_.state() != JsonStringPieces::State::inside ||
        string_.push(bytes, piece_) != bytes.size() ||
        string_.state() == JsonStringPieces::State::failed ||
        (string_.state() == JsonStringPieces::State::ended && stringLeft_ != 0)) {
      return fail();
    }
    // The part the digest kept must be how the text starts.
    if (decoded_ < kept.size()) {
      const std::size_t overlap = std::min<std::size_t>(piece_.size(), kept.size() - decoded_);
      if (std::string_view(piece_).substr(0, overlap) !=
          std::string_view(kept).substr(static_cast<std::size_t>(decoded_), overlap)) {
        return fail();
      }
    }
    decoded_ += piece_.size();
  }
  return std::string_view(piece_);
}

}  // namespace store
