#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/ClipItem.h"
#include "store/ClipboardStore.h"

namespace device {

// The store panel's search: a clip is found when its title or its text holds the query, letters
// compared without case (both upper-cased by the full Unicode mapping). An empty query finds
// every clip. A search reads every clip of the history, so most texts are tested where they lie.
class ClipSearch {
 public:
  explicit ClipSearch(std::string_view query);

  bool matches(const store::ClipItem& item) const;

  // The page of `clips` this search finds (ClipboardStore::loadPage): every clip for an empty
  // query, else the clips that match, each record first sifted by `sift`.
  store::ClipboardStore::ItemPage page(store::ClipboardStore& clips, std::size_t offset,
                                       std::size_t limit) const;

  // Whether the clip whose record (its JSON text, as the index holds it) is `record` matches, told
  // from the bytes without decoding them: `no` only when it surely does not (see sieveRun), `yes`
  // only when the whole query stands in its text as the writer wrote it (`writtenForm`). A record
  // known `plain` (store::RecordLetters) is searched for the run alone.
  store::ClipboardStore::Sifted sift(std::string_view record, bool writtenForm,
                                     bool plain = false) const;
  // The part of the upper-cased query a record's bytes must hold, without case, for its clip to
  // match: the query's longest run of characters that stand for themselves in JSON (printable
  // ASCII but for '"', '\\' and '/'). Every other character upper-cases to no ASCII at all, but
  // for the few that ASCII comes out of (the sharp s, the dotless i, the ligatures, ...), which
  // send a record through whole, as does a \u escape. Empty when no such run helps: for a query
  // without one, or one that a fixed title ("Imagine", "Video", "Fișier") could hold.
  const std::string& sieveRun() const { return run_; }

  // Whether `text`, upper-cased, holds `foldedQuery` (a query already upper-cased), for an ASCII
  // text; none for any other.
  static std::optional<bool> asciiHoldsFolded(std::string_view text, std::string_view foldedQuery);

  // `text` upper-cased as the full Unicode mapping does it (in the root locale, where each
  // character's upper case is its own, whatever stands beside it), a character at a time with
  // each character's mapping asked once per search. Not thread-safe: one search, one thread.
  const std::string& upperCased(std::string_view text) const;

 private:
  bool holds(std::string_view text) const;

  std::string folded_;
  std::string run_;
  mutable std::string buffer_;
  mutable std::unordered_map<std::uint32_t, std::string> upper_;
};

}  // namespace device
