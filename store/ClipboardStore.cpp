#include "store/ClipboardStore.h"

#include <algorithm>
#include <memory>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/PerEnvironment.h"
#include "platform/foundation/SanitizedPieces.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/ImageRendererFormat.h"
#include "platform/ui/images/PictureTranscoder.h"
#include "store/AppGroup.h"
#include "store/ClipFiles.h"
#include "store/ClipItemCoding.h"
#include "store/FirstRecordText.h"
#include "store/FrontRecord.h"
#include "store/NewestClips.h"
#include "store/NewestDigest.h"
#include "store/PlacedRecords.h"
#include "store/StoreBuildSettings.h"
#include "store/Thumbnail.h"

namespace store {
namespace {

using platform::Path;

// Clipboard history is private: the container's directories are the owner's alone.
constexpr unsigned kDirectoryMode = 0700;
constexpr unsigned kFileMode = 0600;

constexpr double kThumbnailMaxSide = 160;
constexpr double kThumbnailQuality = 0.7;

bool newerFirst(const ClipItem& a, const ClipItem& b) {
  return a.createdAt.sinceReferenceDate > b.createdAt.sinceReferenceDate;
}

// A text already in memory handed out in slices, so that the compare's copies stay small.
platform::UnicodeText::Pieces slicesOf(std::string_view text) {
  return [text]() mutable -> std::optional<std::string_view> {
    const std::string_view slice = text.substr(0, FirstRecordText::kPieceBytes);
    text.remove_prefix(slice.size());
    return slice;
  };
}

// The duplicate rule: a text clip that holds, canonically, the newest clip's text again. A newest
// text the digest cut is compared with its record a piece at a time; a text an eighth of the cut
// part cannot be canonically equal to it (see isDuplicateText) and needs no reading.
bool repeatsText(const std::optional<ClipItem>& newest, FirstRecordText* cutText,
                 std::string_view text) {
  if (!newest || !newest->text) return false;
  if (!cutText) return platform::UnicodeText::canonicallyEqual(*newest->text, text);
  if (text.size() < NewestDigest::kTextBytes / 8) return false;
  return platform::UnicodeText::canonicallyEqualPieces([cutText] { return cutText->next(); },
                                                        slicesOf(text))
      .value_or(false);
}

}  // namespace

ClipboardStore& ClipboardStore::shared() {
  // Never destroyed: other threads may still use a store while the process exits.
  static auto* stores =
      new platform::PerEnvironment<ClipboardStore>([](const platform::Environment& environment) {
        return std::make_unique<ClipboardStore>(environment, appGroupIdentifier());
      });
  return stores->get();
}

ClipboardStore::ClipboardStore(const platform::Environment& environment,
                               std::string groupIdentifier)
    : env_(environment),
      groupIdentifier_(std::move(groupIdentifier)),
      fileCoordinator_(*env_.fs),
      indexQueue_(std::string(build_settings::kProductIdentifier) + ".store") {
  // An existing directory is no error, and a failure is ignored: later writes into it fail quietly.
  env_.fs->createDirectory(payloadsDir(), true, kDirectoryMode);
  env_.fs->createDirectory(thumbsDir(), true, kDirectoryMode);
}

const Path& ClipboardStore::containerURL() {
  if (!containerURL_) {
    auto found = platform::AppGroupContainers(*env_.fs, env_.deviceRoot)
                     .containerURLForSecurityApplicationGroupIdentifier(groupIdentifier_);
    if (!found) {
      platform::fatalError(missingContainerMessage(groupIdentifier_));
    }
    containerURL_ = std::move(*found);
  }
  return *containerURL_;
}

std::string ClipboardStore::missingContainerMessage(std::string_view groupIdentifier) {
  return "App Group container not found for id '" + std::string(groupIdentifier) +
         "' — check the app's App Groups entitlement on-device.";
}

Path ClipboardStore::indexURLIn(const Path& container) { return container / "index.json"; }

const Path& ClipboardStore::indexURL() {
  if (!indexURL_) indexURL_ = indexURLIn(containerURL());
  return *indexURL_;
}

const Path& ClipboardStore::newestDigestURL() {
  if (!newestDigestURL_) newestDigestURL_ = containerURL() / "index.newest";
  return *newestDigestURL_;
}

const Path& ClipboardStore::indexPlacesURL() {
  if (!indexPlacesURL_) indexPlacesURL_ = containerURL() / "index.places";
  return *indexPlacesURL_;
}

const Path& ClipboardStore::payloadsDir() {
  if (!payloadsDir_) payloadsDir_ = containerURL() / "Payloads" / "";
  return *payloadsDir_;
}

const Path& ClipboardStore::thumbsDir() {
  if (!thumbsDir_) thumbsDir_ = containerURL() / "Thumbnails" / "";
  return *thumbsDir_;
}

platform::ReadLimits ClipboardStore::indexReadLimits() {
  // A link in the container must not bring an outside file's records into the history.
  return platform::ReadLimits{kMaxIndexBytes, platform::Symlinks::refuse};
}

std::vector<ClipItem> ClipboardStore::readIndex() {
  std::vector<ClipItem> items;
  fileCoordinator_.coordinateReading(indexURL(), [&](const Path& location) {
    auto bytes = env_.fs->readFile(location, indexReadLimits());
    if (!bytes) return;
    if (auto decoded = decodeClipItems(std::move(*bytes))) items = std::move(*decoded);
  });
  return items;
}

bool ClipboardStore::setAsideUnreadable(const Path& location) {
  // Runs inside the exclusive coordinated write, so no other coordinated writer can take the
  // name between the check and the rename.
  return platform::setAsideUnreadable(*env_.fs, location, env_.clock->now());
}

std::vector<ClipItem> ClipboardStore::loadItems() {
  std::vector<ClipItem> items;
  indexQueue_.sync([&] {
    items = readIndex();
    // Our own insertions keep the file newest first, so the sort is usually already done.
    if (!std::is_sorted(items.begin(), items.end(), newerFirst)) {
      std::stable_sort(items.begin(), items.end(), newerFirst);
    }
  });
  return items;
}

ClipItem ClipboardStore::insertClip(ClipItem item) {
  tryInsertClip(item);
  return item;
}

StoreOutcome ClipboardStore::tryInsertClip(const ClipItem& item) {
  return insert(item, nullptr, Stamp::asGiven);
}

StoreOutcome ClipboardStore::insert(ClipItem item, const RepeatTest& repeats, Stamp stamp,
                                    const TextOpener* text) {
  StoreOutcome outcome = StoreOutcome::indexNotLocked;
  indexQueue_.sync([&] {
    fileCoordinator_.coordinateWriting(indexURL(), [&](const Path& location) {
      // No other writer of the index can be running now: what a killed one left is garbage.
      platform::removeStaleTemporaries(*env_.fs, location);
      const NewestDigest digest(*env_.fs, newestDigestURL());
      digest.removeStaleTemporaries();
      // Stamped while no other insertion can run, a new clip is never older than one already
      // written: file order is time order, and the newest clip the repeat test sees is the last
      // one stored. Stamped before waiting, a copy captured by both processes could be stored
      // twice, this one's time falling behind a clip the other stored since.
      if (stamp == Stamp::whenWritten) item.createdAt = env_.clock->now();
      // Encoded once, for the index and its length in the digest. A clip that cannot be written
      // (a time that is not a number, text that is not UTF-8) is dropped here, before it could be
      // mistaken for an unreadable index.
      std::optional<FrontRecord> record;
      if (text) {
        record = FrontRecord::streamed(item, *text);
      } else if (auto encoded = encodeClipItem(item)) {
        record.emplace(std::move(*encoded));
      }
      if (!record) {
        outcome = StoreOutcome::notEncodable;
        return;
      }
      std::vector<ClipItem> newest;
      std::vector<bool> newestCut;
      std::optional<platform::FileStatus> landed;
      // The places follow the index: set aside before it is replaced, so none outlives it, and
      // carried on when every old record is copied as it lies (the digest's mark says so).
      const IndexPlaces places(*env_.fs, indexPlacesURL());
      places.removeStaleTemporaries();
      const auto before = env_.fs->status(location);
      const auto kept = before ? digest.read(*before) : std::nullopt;
      const bool copiedAsTheyLie = kept && kept->writtenWhole;
      places.setAside();
      outcome = rewriteWith(item, *record, repeats, location, digest, newest, newestCut, landed);
      if (outcome != StoreOutcome::stored) {
        places.putBack();
        return;
      }
      if (landed && before && copiedAsTheyLie) {
        places.follow(*before, *landed, item, record->bytes(), record->plain());
      } else {
        places.discard();
      }
      // The status of the file as it was renamed into place, which no other coordinated writer can
      // replace while we hold the write. Another hand writing it anyway is seen: its write either
      // came first and left a status that does not vouch (no digest is written), or came after and
      // changed the status. A digest that cannot be written leaves none, and readers read the
      // index. The new record went first, just after the index's '[': its length is noted, so that
      // a whole-text reader finds a long text the digest cuts there alone. Every record of the new
      // index is in the writer's own form, checked or copied from an index that was.
      if (landed) {
        const bool first = !newest.empty() && newest.front().id == item.id;
        newestCut.resize(newest.size(), false);
        if (first) newestCut.front() = record->cutText();
        digest.write(*landed, newest, first ? record->bytes() : 0, /*writtenWhole=*/true,
                     newestCut);
      }
    });
  });
  return outcome;
}

std::optional<StoreOutcome> ClipboardStore::copyVouched(const ClipItem& item,
                                                        FrontRecord& record,
                                                        const RepeatTest& repeats,
                                                        const Path& location,
                                                        const NewestDigest& digest,
                                                        std::vector<ClipItem>& newest,
                                                        std::vector<bool>& newestCut,
                                                        std::optional<platform::FileStatus>& landed) {
  // The digest names the index by a status that vouched for its bytes when an insertion wrote it
  // (its time predated past the file system's tick), so an unchanged status means unchanged bytes:
  // the records it checked or copied then need no reading now. Another hand's write since, of any
  // size and at any moment, changed that status, and the records are read and checked as ever.
  const auto before = env_.fs->status(location);
  if (!before || before->size < 2 || before->size > kMaxIndexBytes ||
      env_.fs->isSymbolicLink(location)) {
    return std::nullopt;
  }
  const auto kept = digest.read(*before);
  if (!kept || !kept->writtenWhole || kept->items.empty()) return std::nullopt;
  // The new sixty are the new clip and the old ones behind it, their texts kept or cut as they
  // were; a clip given an older time is worked out from the records.
  if (item.createdAt.sinceReferenceDate < kept->items.front().createdAt.sinceReferenceDate) {
    return std::nullopt;
  }
  if (repeats) {
    // A newest text the digest cut is read from its record, which the insertion that wrote it put
    // first and measured; a record that does not read so is judged from the records.
    std::optional<FirstRecordText> cutText;
    std::unique_ptr<platform::ReadableFile> first;
    if (kept->cut.front()) {
      if (kept->firstRecordBytes == 0 || kept->firstRecordBytes > before->size) return std::nullopt;
      first = env_.fs->openForReading(location, indexReadLimits());
      if (!first) return std::nullopt;
      cutText.emplace(*first, kept->items.front(), kept->firstRecordBytes);
    }
    const bool repeated = repeats(kept->items.front(), cutText ? &*cutText : nullptr);
    if (cutText && cutText->failed()) return std::nullopt;
    if (repeated) return StoreOutcome::duplicate;
  }
  const auto old = env_.fs->openForReading(location, indexReadLimits());
  if (!old) return std::nullopt;
  char open = 0;
  const auto got = old->read(&open, 1);
  if (!got || *got != 1 || open != '[') return std::nullopt;
  auto next =
      platform::AtomicFile::begin(*env_.fs, location, kFileMode, platform::Symlinks::refuse);
  if (!next) return StoreOutcome::indexNotWritten;
  // The old records and the closing ']' as they lie, copied inside the kernel where it can.
  if (!next->append("[") ||
      !record.writeTo([&](std::string_view piece) { return next->append(piece); }) ||
      !next->append(",") || !next->appendCopy(*old, before->size - 1)) {
    return record.textFailed() ? StoreOutcome::textNotRead : StoreOutcome::indexNotWritten;
  }
  // Opened by name after the status was taken: still the same file, unchanged through the copy.
  const auto after = env_.fs->status(location);
  if (!after || !after->sameFileAs(*before)) return std::nullopt;
  newest.clear();
  newest.reserve(NewestDigest::kClips);
  newest.push_back(item);
  newestCut.assign(1, false);
  for (std::size_t n = 0; n < kept->items.size() && newest.size() < NewestDigest::kClips; ++n) {
    newest.push_back(std::move(kept->items[n]));
    newestCut.push_back(kept->cut[n]);
  }
  digest.discard();
  return next->commit(landed) ? StoreOutcome::stored : StoreOutcome::indexNotWritten;
}

StoreOutcome ClipboardStore::rewriteWith(const ClipItem& item, FrontRecord& record,
                                         const RepeatTest& repeats, const Path& location,
                                         const NewestDigest& digest,
                                         std::vector<ClipItem>& newest,
                                         std::vector<bool>& newestCut,
                                         std::optional<platform::FileStatus>& landed) {
  newestCut.clear();
  if (auto copied =
          copyVouched(item, record, repeats, location, digest, newest, newestCut, landed)) {
    return *copied;
  }
  // Read inside the exclusive write, so an insertion by the other process cannot land between our
  // read and our write and be lost; streamed into the new file record by record, so neither index
  // is ever held whole.
  const auto old = env_.fs->openForReading(location, indexReadLimits());
  if (old) {
    auto next = platform::AtomicFile::begin(*env_.fs, location, kFileMode,
                                            platform::Symlinks::refuse);
    if (!next) return StoreOutcome::indexNotWritten;
    bool notTaken = false;
    NewestClips oldNewest(NewestDigest::kClips);
    const bool rewritten = prependClipItemStreamed(
        [&](const ByteSink& sink) { return record.writeTo(sink); },
        [&](char* into, std::size_t room) { return old->read(into, room); },
        [&](std::string_view piece) {
          notTaken = !next->append(piece);
          return !notTaken;
        },
        oldNewest);
    if (rewritten) {
      std::vector<ClipItem> before = std::move(oldNewest).take();
      // The new file is thrown away unwritten: the old index stays exactly as it was.
      if (repeats &&
          repeats(before.empty() ? std::nullopt : std::optional(before.front()), nullptr)) {
        return StoreOutcome::duplicate;
      }
      // Put first in the file, the new clip comes before the old ones of its moment.
      NewestClips after(NewestDigest::kClips);
      after.offer(item);
      for (const ClipItem& clip : before) after.offer(clip);
      newest = std::move(after).take();
      digest.discard();
      return next->commit(landed) ? StoreOutcome::stored : StoreOutcome::indexNotWritten;
    }
    // A text that failed to read says nothing of the old index, which stays as it was.
    if (record.textFailed()) return StoreOutcome::textNotRead;
    if (notTaken) return StoreOutcome::indexNotWritten;
  }
  // Never replace history we could not read: keep it beside the new index instead.
  if ((old || env_.fs->fileExists(location)) && !setAsideUnreadable(location)) {
    return StoreOutcome::unreadableNotSetAside;
  }
  newest = {item};
  digest.discard();
  auto next =
      platform::AtomicFile::begin(*env_.fs, location, kFileMode, platform::Symlinks::refuse);
  if (next && next->append("[") &&
      record.writeTo([&](std::string_view piece) { return next->append(piece); }) &&
      next->append("]") && next->commit(landed)) {
    return StoreOutcome::stored;
  }
  return record.textFailed() ? StoreOutcome::textNotRead : StoreOutcome::indexNotWritten;
}

std::vector<ClipItem> ClipboardStore::loadNewestItems(std::size_t count) {
  return std::move(loadNewest(count, false).items);
}

NewestDigest::Clips ClipboardStore::loadNewestShown(std::size_t count) {
  return loadNewest(count, true);
}

NewestDigest::Clips ClipboardStore::loadNewest(std::size_t count, bool cutTextsDo) {
  NewestDigest::Clips newest;
  if (count == 0) return newest;
  indexQueue_.sync([&] {
    fileCoordinator_.coordinateReading(indexURL(), [&](const Path& location) {
      // Taken before the index is read, so a change made meanwhile can only make it stale.
      const auto status = env_.fs->status(location);
      const NewestDigest digest(*env_.fs, newestDigestURL());
      // A link in place of the index reads as no index (see indexReadLimits), digest or not.
      bool digestCurrent = false;
      if (status && count <= NewestDigest::kClips && !env_.fs->isSymbolicLink(location)) {
        if (auto kept = digest.read(*status)) {
          digestCurrent = true;
          const std::size_t shown = std::min(count, kept->items.size());
          const bool whole = std::none_of(kept->cut.begin(), kept->cut.begin() + shown,
                                          [](bool cut) { return cut; });
          // A reader that wants whole texts reads the index for a cut one: only the first record
          // when that is the one cut and the digest knows its length, else all of it.
          if (!cutTextsDo && !whole && shown > 0 &&
              std::none_of(kept->cut.begin() + 1, kept->cut.begin() + shown,
                           [](bool cut) { return cut; })) {
            if (auto first = readFirstRecord(location, kept->firstRecordBytes, kept->items[0])) {
              kept->items[0] = std::move(*first);
              kept->cut[0] = false;
              cutTextsDo = true;
            }
          }
          if (cutTextsDo || whole) {
            kept->items.resize(shown);
            kept->cut.resize(shown);
            newest = std::move(*kept);
            return;
          }
        }
      }
      const auto file = env_.fs->openForReading(location, indexReadLimits());
      if (!file) return;
      // Sixty for a digest to be written; only those asked for when the digest is current (read
      // through for a text it cut), since the others may hold long texts too.
      NewestClips kept(digestCurrent ? count : std::max(count, NewestDigest::kClips));
      const bool decoded = forEachClipItemStreamed(
          [&](char* into, std::size_t room) { return file->read(into, room); },
          [&](const ClipItem& item) {
            kept.offer(item);
            return true;
          });
      if (!decoded) return;
      newest.items = std::move(kept).take();
      // An index without its digest (from before digests, or whose digest failed) gets one, so
      // only the first reader pays for the whole history. Only once settled: a change of the same
      // size within the file system's tick would leave the status we saw.
      if (status && status->settled() && !digestCurrent) digest.write(*status, newest.items);
      newest.items.resize(std::min(count, newest.items.size()));
      newest.cut.assign(newest.items.size(), false);
    });
  });
  return newest;
}

bool ClipboardStore::streamIndex(const Path& location,
                                 const std::function<bool(const ClipItem&)>& visit) {
  const auto file = env_.fs->openForReading(location, indexReadLimits());
  if (!file) return false;
  return forEachClipItemStreamed(
      [&](char* into, std::size_t room) { return file->read(into, room); }, visit);
}

bool ClipboardStore::streamIndexPlacing(const Path& location,
                                       const std::optional<platform::FileStatus>& status,
                                       const std::function<bool(const ClipItem&)>& visit) {
  const IndexPlaces places(*env_.fs, indexPlacesURL());
  // Only for an index settled past the file system's tick, as the digest: a change of the same
  // size within it would leave the status the places name.
  std::unique_ptr<IndexPlaces::Builder> builder;
  if (status && status->settled() && !env_.fs->isSymbolicLink(location) &&
      !places.open(*status)) {
    builder = places.build(status->size);
  }
  if (!builder) return streamIndex(location, visit);
  const auto file = env_.fs->openForReading(location, indexReadLimits());
  if (!file) return false;
  bool visitedAll = true;
  const bool read = forEachClipItemStreamed(
      [&](char* into, std::size_t room) {
        const auto got = file->read(into, room);
        if (got) builder->bytes(into, *got);
        return got;
      },
      [&](const ClipItem& item) {
        builder->clip(item);
        visitedAll = visit(item);
        return visitedAll;
      });
  // The digest says whether an insertion wrote every record in its own form.
  const auto kept = NewestDigest(*env_.fs, newestDigestURL()).read(*status);
  if (read && visitedAll) builder->finish(*status, kept && kept->writtenWhole);
  return read;
}

std::optional<ClipboardStore::Placed> ClipboardStore::openPlaced(
    const Path& location, const std::optional<platform::FileStatus>& status) {
  if (!status || env_.fs->isSymbolicLink(location)) return std::nullopt;
  Placed placed;
  placed.places = IndexPlaces(*env_.fs, indexPlacesURL()).open(*status);
  if (!placed.places) return std::nullopt;
  placed.index = env_.fs->openForReading(location, indexReadLimits());
  if (!placed.index) return std::nullopt;
  return placed;
}

namespace {

// A record the places lead to, decoded, when it is the clip they name there.
std::optional<ClipItem> decodePlaced(PlacedRecords& records) {
  const std::string_view text = records.text();
  if (records.failed()) return std::nullopt;
  auto item = decodeClipItem(std::string(text));
  if (!item || item->id.bytes() != records.entry().id) return std::nullopt;
  return item;
}

}  // namespace

std::optional<ClipboardStore::ItemPage> ClipboardStore::placedPage(
    const Path& location, const std::optional<platform::FileStatus>& status, std::size_t offset,
    std::size_t limit, const ItemFilter& matches, const RecordSieve& sieve,
    std::string_view sieveRun) {
  auto placed = openPlaced(location, status);
  // Out of time order, the page is worked out from every clip's moment: the checked passes do it.
  if (!placed || !placed->places->summary().inOrder) return std::nullopt;
  ItemPage page;
  page.total = static_cast<std::size_t>(placed->places->summary().count);
  PlacedRecords records(*placed->index, *placed->places);
  if (!matches) {
    // The count is the places'; the records past the page need not be read at all.
    page.matching = page.total;
    if (!records.skip(offset)) return std::nullopt;
    while (page.items.size() < limit && records.next()) {
      auto item = decodePlaced(records);
      if (!item) return std::nullopt;
      page.items.push_back(std::move(*item));
    }
    if (records.failed()) return std::nullopt;
    return page;
  } else {
    const bool writtenForm = placed->places->summary().writtenForm;
    const std::string_view run = sieve ? sieveRun : std::string_view{};
    while (records.nextHolding(run)) {
      Sifted sifted = Sifted::maybe;
      if (sieve) {
        const std::string_view text = records.text();
        if (records.failed()) return std::nullopt;
        sifted = sieve(text, writtenForm, records.entry().plain);
        if (sifted == Sifted::no) continue;
      }
      const bool onPage = page.matching >= offset && page.items.size() < limit;
      // A clip surely taken is counted undecoded, unless the page shows it.
      if (sifted == Sifted::yes && !onPage) {
        ++page.matching;
        continue;
      }
      auto item = decodePlaced(records);
      if (!item) return std::nullopt;
      if (!matches(*item)) {
        // A sieve that was sure and wrong: the checked pass answers instead.
        if (sifted == Sifted::yes) return std::nullopt;
        continue;
      }
      if (onPage) page.items.push_back(std::move(*item));
      ++page.matching;
    }
  }
  if (!records.finished()) return std::nullopt;
  return page;
}

std::optional<std::optional<ClipItem>> ClipboardStore::placedItem(
    const Path& location, const std::optional<platform::FileStatus>& status,
    const platform::UUID& id) {
  auto placed = openPlaced(location, status);
  if (!placed) return std::nullopt;
  // The ids first, from the places alone; then the index is read up to that record, which ends
  // where the next begins.
  std::optional<IndexPlaces::Entry> found;
  std::uint64_t endsFromEnd = 0;
  while (const auto entry = placed->places->next()) {
    if (found) {
      endsFromEnd = entry->fromEnd;
      break;
    }
    if (entry->id == id.bytes()) found = entry;
  }
  if (placed->places->failed()) return std::nullopt;
  if (!found) return std::optional<ClipItem>{};
  const auto text = PlacedRecords::read(*placed->index, status->size - found->fromEnd,
                                        status->size - endsFromEnd);
  if (!text) return std::nullopt;
  auto item = decodeClipItem(std::move(*text));
  if (!item || item->id != id) return std::nullopt;
  return std::optional<ClipItem>(std::move(*item));
}

namespace {

// A clip's place in loadItems's order: its moment, then its number in file order.
struct TimeKey {
  double createdAt;
  std::uint64_t number;
};

bool earlierInList(const TimeKey& a, const TimeKey& b) {
  if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  return a.number < b.number;
}

// Whether clips offered one at a time in file order are already in loadItems's order: no clip
// later than the one before it.
class InOrder {
 public:
  void offer(double createdAt) {
    if (seen_ && createdAt > last_) inOrder_ = false;
    last_ = createdAt;
    seen_ = true;
  }
  bool holds() const { return inOrder_; }

 private:
  double last_ = 0;
  bool seen_ = false;
  bool inOrder_ = true;
};

}  // namespace

std::optional<std::vector<std::uint64_t>> ClipboardStore::rankedByTime(const Path& location,
                                                                       const ItemFilter& counted,
                                                                       std::size_t offset,
                                                                       std::size_t limit) {
  std::vector<TimeKey> keys;
  const bool read = streamIndex(location, [&](const ClipItem& item) {
    if (!counted || counted(item)) keys.push_back({item.createdAt.sinceReferenceDate, keys.size()});
    return true;
  });
  if (!read) return std::nullopt;
  std::vector<std::uint64_t> ranked;
  if (offset >= keys.size()) return ranked;
  const auto from = keys.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto to = keys.begin() +
                  static_cast<std::ptrdiff_t>(std::min(keys.size() - offset, limit)) +
                  static_cast<std::ptrdiff_t>(offset);
  // The keys are a total order (the number breaks ties), so this is the stable sort's outcome.
  if (from != keys.begin()) std::nth_element(keys.begin(), from, keys.end(), earlierInList);
  std::partial_sort(from, to, keys.end(), earlierInList);
  ranked.reserve(static_cast<std::size_t>(to - from));
  for (auto key = from; key != to; ++key) ranked.push_back(key->number);
  return ranked;
}

bool ClipboardStore::visitRanked(const Path& location, const std::vector<std::uint64_t>& ranked,
                                 const ItemFilter& counted,
                                 const std::function<bool(const ClipItem&)>& visit) {
  // Where each wanted clip goes, by its number, so one pass in file order fills every place.
  std::vector<std::pair<std::uint64_t, std::size_t>> places;
  places.reserve(ranked.size());
  for (std::size_t place = 0; place < ranked.size(); ++place)
    places.emplace_back(ranked[place], place);
  std::sort(places.begin(), places.end());
  std::vector<std::optional<ClipItem>> found(ranked.size());
  std::uint64_t number = 0;
  std::size_t next = 0;
  const bool read = streamIndex(location, [&](const ClipItem& item) {
    if (next == places.size()) return true;  // read on: the rest must still decode
    if (counted && !counted(item)) return true;
    for (; next < places.size() && places[next].first == number; ++next) {
      found[places[next].second] = item;
    }
    ++number;
    return true;
  });
  if (!read) return false;
  for (const auto& item : found) {
    if (!item || !visit(*item)) return false;
  }
  return true;
}

ClipboardStore::ItemPage ClipboardStore::loadPage(std::size_t offset, std::size_t limit,
                                                  const ItemFilter& matches,
                                                  const RecordSieve& sieve,
                                                  std::string_view sieveRun) {
  ItemPage page;
  indexQueue_.sync([&] {
    fileCoordinator_.coordinateReading(indexURL(), [&](const Path& location) {
      // Taken before the index is read, so a change made meanwhile can only make the places stale.
      const auto status = env_.fs->status(location);
      if (auto placed = placedPage(location, status, offset, limit, matches, sieve, sieveRun)) {
        page = std::move(*placed);
        return;
      }
      ItemPage found;
      InOrder order;
      // Our own insertions keep the file newest first, and then its order is the list's: the
      // page is the run of matching clips from the offset-th on, kept while they are read.
      const bool read = streamIndexPlacing(location, status, [&](const ClipItem& item) {
        ++found.total;
        if (matches && !matches(item)) return true;
        order.offer(item.createdAt.sinceReferenceDate);
        if (order.holds() && found.matching >= offset && found.items.size() < limit) {
          found.items.push_back(item);
        } else if (!order.holds() && !found.items.empty()) {
          found.items = {};
        }
        ++found.matching;
        return true;
      });
      if (!read) return;
      if (!order.holds()) {
        const auto ranked = rankedByTime(location, matches, offset, limit);
        if (!ranked) return;
        if (!visitRanked(location, *ranked, matches, [&](const ClipItem& item) {
              found.items.push_back(item);
              return true;
            })) {
          return;
        }
      }
      page = std::move(found);
    });
  });
  return page;
}

bool ClipboardStore::forEachItem(const std::function<bool(const ClipItem&)>& visit) {
  bool visited = false;
  indexQueue_.sync([&] {
    fileCoordinator_.coordinateReading(indexURL(), [&](const Path& location) {
      // Checked whole first: a list that stops at a bad record halfway would pass for the history.
      const auto status = env_.fs->status(location);
      InOrder order;
      std::uint64_t total = 0;
      if (!streamIndexPlacing(location, status, [&](const ClipItem& item) {
            order.offer(item.createdAt.sinceReferenceDate);
            ++total;
            return true;
          })) {
        return;
      }
      if (order.holds()) {
        visited = streamIndex(location, visit);
        return;
      }
      // Out of time order: the order is worked out from every clip's moment, then the clips are
      // gathered a chunk of that order at a time.
      constexpr std::size_t kChunk = std::size_t{1} << 16;
      const auto ranked = rankedByTime(location, nullptr, 0, static_cast<std::size_t>(total));
      if (!ranked) return;
      for (std::size_t from = 0; from < ranked->size(); from += kChunk) {
        const std::vector<std::uint64_t> chunk(
            ranked->begin() + static_cast<std::ptrdiff_t>(from),
            ranked->begin() + static_cast<std::ptrdiff_t>(std::min(ranked->size(), from + kChunk)));
        if (!visitRanked(location, chunk, nullptr, visit)) return;
      }
      visited = true;
    });
  });
  return visited;
}

std::optional<ClipItem> ClipboardStore::readFirstRecord(const Path& location, std::uint64_t bytes,
                                                        const ClipItem& expected) {
  if (bytes == 0 || bytes > kMaxIndexBytes) return std::nullopt;
  const auto file = env_.fs->openForReading(location, indexReadLimits());
  if (!file) return std::nullopt;
  // The '[', the record, and the ',' or ']' after it.
  std::string text(static_cast<std::size_t>(bytes) + 2, '\0');
  for (std::size_t at = 0; at < text.size();) {
    const auto got = file->read(text.data() + at, text.size() - at);
    if (!got || *got == 0) return std::nullopt;
    at += *got;
  }
  if (text.front() != '[' || (text.back() != ',' && text.back() != ']')) return std::nullopt;
  text.pop_back();
  text.erase(0, 1);
  auto record = decodeClipItem(std::move(text));
  // Only the clip the digest names: anything else means the index is not the one it described.
  if (!record || record->id != expected.id || !record->text ||
      record->createdAt.sinceReferenceDate != expected.createdAt.sinceReferenceDate ||
      !record->text->starts_with(*expected.text)) {
    return std::nullopt;
  }
  return record;
}

std::optional<ClipItem> ClipboardStore::newestItem() {
  auto newest = loadNewestItems(1);
  if (newest.empty()) return std::nullopt;
  return std::move(newest.front());
}

std::optional<ClipItem> ClipboardStore::findItem(const platform::UUID& id) {
  for (ClipItem& clip : loadNewestItems(NewestDigest::kClips)) {
    if (clip.id == id) return std::move(clip);
  }
  std::optional<ClipItem> found;
  bool decoded = false;
  indexQueue_.sync([&] {
    fileCoordinator_.coordinateReading(indexURL(), [&](const Path& location) {
      const auto status = env_.fs->status(location);
      if (auto placed = placedItem(location, status, id)) {
        found = std::move(*placed);
        decoded = true;
        return;
      }
      // Read through even once found: an index that does not decode answers nothing, as it does
      // to every other reader.
      decoded = streamIndexPlacing(location, status, [&](const ClipItem& item) {
        if (!found && item.id == id) found = item;
        return true;
      });
    });
  });
  if (!decoded) return std::nullopt;
  return found;
}

std::optional<std::string> ClipboardStore::textOf(const platform::UUID& id) {
  NewestDigest::Clips newest = loadNewestShown(NewestDigest::kClips);
  for (std::size_t n = 0; n < newest.items.size(); ++n) {
    if (newest.items[n].id != id) continue;
    if (!newest.cut[n]) return std::move(newest.items[n].text);
    // A text the digest cut is read whole from the index: the newest from its first record, a
    // piece at a time into the one copy typed.
    if (n == 0) {
      std::optional<std::string> whole;
      withNewestRecordText([&](FirstRecordText& record, const ClipItem& clip) {
        if (clip.id != id) return false;
        std::string text;
        // Room for the text as its record counts it, up to what a capture takes: a count from
        // another writer reserves no more than that.
        text.reserve(static_cast<std::size_t>(
            std::clamp<std::int64_t>(clip.byteCount, 0, std::int64_t{64} << 20)));
        while (const auto piece = record.next()) {
          if (piece->empty()) {
            whole = std::move(text);
            return true;
          }
          text.append(*piece);
        }
        return false;
      });
      if (whole) return whole;
      std::vector<ClipItem> first = loadNewestItems(1);
      if (!first.empty() && first.front().id == id) return std::move(first.front().text);
    }
    break;
  }
  auto clip = findItem(id);
  if (!clip) return std::nullopt;
  return std::move(clip->text);
}

bool ClipboardStore::textPiecesOf(const platform::UUID& id,
                                  const std::function<void(std::string_view)>& use) {
  const NewestDigest::Clips shown = loadNewestShown(1);
  if (!shown.items.empty() && shown.items[0].id == id && shown.cut[0]) {
    // Checked through first, then handed on: a record that turns out bad gives nothing, rather
    // than the part read before it failed. Both inside one reading, so no insertion comes between.
    bool handed = false;
    withNewestRecordText(
        [&, pass = 0](FirstRecordText& record, const ClipItem& clip) mutable {
          if (clip.id != id) return false;
          const bool checking = pass++ == 0;
          // Once handing on has begun it is not begun again, whatever the rest does: a read
          // failing now, of bytes that read whole a moment ago, leaves what was given.
          if (!checking) handed = true;
          while (const auto piece = record.next()) {
            if (piece->empty()) return true;
            if (!checking) use(*piece);
          }
          return false;
        },
        2);
    if (handed) return true;
  }
  const auto text = textOf(id);
  if (!text) return false;
  for (std::string_view rest = *text; !rest.empty();) {
    const std::string_view slice = rest.substr(0, FirstRecordText::kPieceBytes);
    use(slice);
    rest.remove_prefix(slice.size());
  }
  return true;
}

bool ClipboardStore::repeatsImage(const std::optional<ClipItem>& newest, std::string_view png) {
  // Our encoder writes the same bytes for the same pixels, so equal payloads mean equal pictures;
  // the recorded size rules out almost every other picture without opening a file. A payload that
  // is missing or unreadable proves nothing: the picture is stored again.
  if (!newest || newest->kind != ClipKind::image || !newest->payloadFileName) return false;
  if (newest->byteCount != static_cast<std::int64_t>(png.size())) return false;
  const auto stored = ClipFiles::read(*env_.fs, payloadsDir(), *newest->payloadFileName, png.size());
  return stored && *stored == png;
}

bool ClipboardStore::isDuplicateText(std::string_view text) {
  // Canonically equal texts differ in length by a few times at most (a character decomposes to
  // at most four, one three-byte character to four of at most three bytes; a singleton shrinks by
  // a third), so a text an eighth of what the digest cut is no repeat of it, and the long text
  // need not be read: the widget finds a short copy on the pasteboard at every timeline.
  {
    const NewestDigest::Clips shown = loadNewestShown(1);
    if (shown.items.empty() || !shown.items[0].text) return false;
    if (shown.cut[0] && text.size() < NewestDigest::kTextBytes / 8) return false;
    if (!shown.cut[0]) {
      return platform::UnicodeText::canonicallyEqual(*shown.items[0].text, text);
    }
  }
  const auto newest = newestItem();
  if (!newest || !newest->text) return false;
  return platform::UnicodeText::canonicallyEqual(*newest->text, text);
}

void ClipboardStore::withNewestRecordText(
    const std::function<bool(FirstRecordText&, const ClipItem&)>& use, int passes) {
  indexQueue_.sync([&] {
    fileCoordinator_.coordinateReading(indexURL(), [&](const Path& location) {
      const auto status = env_.fs->status(location);
      if (!status || env_.fs->isSymbolicLink(location)) return;
      const auto kept = NewestDigest(*env_.fs, newestDigestURL()).read(*status);
      if (!kept || kept->items.empty() || !kept->cut[0] || kept->firstRecordBytes == 0 ||
          kept->firstRecordBytes > kMaxIndexBytes) {
        return;
      }
      for (int pass = 0; pass < passes; ++pass) {
        const auto file = env_.fs->openForReading(location, indexReadLimits());
        if (!file) return;
        FirstRecordText record(*file, kept->items[0], kept->firstRecordBytes);
        if (!use(record, kept->items[0])) return;
      }
    });
  });
}

std::optional<bool> ClipboardStore::isDuplicateText(const TextOpener& open, std::uint64_t bytes) {
  using platform::UnicodeText;
  {
    const NewestDigest::Clips shown = loadNewestShown(1);
    if (shown.items.empty() || !shown.items[0].text) return false;
    if (shown.cut[0] && bytes < NewestDigest::kTextBytes / 8) return false;
    if (!shown.cut[0]) {
      return UnicodeText::canonicallyEqualPieces(slicesOf(*shown.items[0].text), open());
    }
  }
  std::optional<std::optional<bool>> streamed;
  withNewestRecordText([&](FirstRecordText& record, const ClipItem&) {
    const auto equal = UnicodeText::canonicallyEqualPieces([&] { return record.next(); }, open());
    // A difference found before the record turned out bad is no repeat either way.
    if (!record.failed()) streamed = equal;
    return true;
  });
  if (streamed) return *streamed;
  // A record in another form, or one that does not read: judged on the newest clip as read whole.
  const auto newest = newestItem();
  if (!newest || !newest->text) return false;
  return UnicodeText::canonicallyEqualPieces(slicesOf(*newest->text), open());
}

void ClipboardStore::addTextClip(std::string text, ClipKind kind,
                                 std::optional<std::string> sourceApp) {
  tryAddTextClip(std::move(text), kind, std::move(sourceApp));
}

StoreOutcome ClipboardStore::tryAddTextClip(std::string text, ClipKind kind,
                                            std::optional<std::string> sourceApp) {
  ClipItem item;
  item.id = env_.uuids->next();
  item.createdAt = env_.clock->now();
  item.kind = kind;
  item.sourceApp = std::move(sourceApp);
  item.byteCount = static_cast<std::int64_t>(text.size());
  item.text = std::move(text);
  const std::string& added = *item.text;
  return insert(
      item,
      [&](const std::optional<ClipItem>& newest, FirstRecordText* cutText) {
        return repeatsText(newest, cutText, added);
      },
      Stamp::whenWritten);
}

StoreOutcome ClipboardStore::tryAddTextPieces(const TextOpener& open, ClipKind kind,
                                              std::optional<std::string> sourceApp) {
  // Measured first: its length once ill-formed UTF-8 is replaced, and its start, which is the
  // whole text when the digest would keep it whole.
  std::uint64_t bytes = 0;
  std::string start;
  {
    platform::SanitizedPieces text(open());
    while (true) {
      const auto piece = text.next();
      if (!piece) return StoreOutcome::textNotRead;
      if (piece->empty()) break;
      if (start.size() <= NewestDigest::kWholeTextBytes) {
        start.append(piece->substr(
            0, std::min(piece->size(), NewestDigest::kWholeTextBytes + 1 - start.size())));
      }
      bytes += piece->size();
    }
  }
  // A text the digest may keep whole is held whole once, for the digest; the record is still
  // written from the pieces, sparing the copies a record made whole would cost.
  if (bytes <= NewestDigest::kTextBytes) {
    return tryAddTextClip(std::move(start), kind, std::move(sourceApp));
  }
  if (bytes > NewestDigest::kWholeTextBytes) {
    start.resize(NewestDigest::keptTextBytes(start));
    start.shrink_to_fit();
  }
  ClipItem item;
  item.id = env_.uuids->next();
  item.createdAt = env_.clock->now();
  item.kind = kind;
  item.sourceApp = std::move(sourceApp);
  item.byteCount = static_cast<std::int64_t>(bytes);
  item.text = std::move(start);
  return insert(
      item,
      [&](const std::optional<ClipItem>& newest, FirstRecordText* cutText) {
        if (!newest || !newest->text) return false;
        // Canonically equal texts differ in length by a few times at most (see isDuplicateText).
        if (!cutText && newest->text->size() < NewestDigest::kTextBytes / 8) return false;
        const platform::UnicodeText::Pieces stored =
            cutText ? platform::UnicodeText::Pieces([cutText] { return cutText->next(); })
                    : slicesOf(*newest->text);
        return platform::UnicodeText::canonicallyEqualPieces(stored, open()).value_or(false);
      },
      Stamp::whenWritten, &open);
}

void ClipboardStore::addImageClip(const platform::Image& image,
                                  std::optional<std::string> sourceApp) {
  tryAddImageClip(image, std::move(sourceApp));
}

StoreOutcome ClipboardStore::tryAddImageClip(const platform::Image& image,
                                             std::optional<std::string> sourceApp) {
  auto png = image.pngRepresentation();
  if (!png) return StoreOutcome::imageNotEncodable;
  // The keyboard captures at every launch and the widget at every timeline, so a picture left on
  // the pasteboard comes back again and again: seen first outside the lock, it costs no files.
  if (repeatsImage(newestItem(), *png)) return StoreOutcome::duplicate;
  const platform::UUID id = env_.uuids->next();
  const std::string name = id.uuidString();
  const std::string payloadName = name + ".png";
  const std::string thumbnailName = name + "_thumb.jpg";
  const Path payload = payloadsDir() / payloadName;
  const Path thumbnail = thumbsDir() / thumbnailName;
  // Both files reach the disk before the record that names them: after a power cut a record never
  // names bytes that were lost. A failed write is otherwise ignored: the record still names its
  // files, and readers treat a missing thumbnail as none.
  const bool payloadWritten = platform::writeNewFileDurably(*env_.fs, payload, *png, kFileMode);
  bool thumbnailWritten = false;
  if (const auto small = makeThumbnail(image, kThumbnailMaxSide)) {
    if (const auto jpeg = small->jpegRepresentation(kThumbnailQuality)) {
      thumbnailWritten = platform::writeNewFileDurably(*env_.fs, thumbnail, *jpeg, kFileMode);
    }
  }
  ClipItem item;
  item.id = id;
  item.createdAt = env_.clock->now();  // after both writes, and again once the index is locked
  item.kind = ClipKind::image;
  item.sourceApp = std::move(sourceApp);
  item.payloadFileName = payloadName;
  item.thumbnailFileName = thumbnailName;
  item.typeIdentifier = "public.png";
  item.byteCount = static_cast<std::int64_t>(png->size());
  // Judged again inside the write: the other process may have stored the same picture meanwhile.
  const StoreOutcome outcome = insert(
      item,
      [&](const std::optional<ClipItem>& newest, FirstRecordText*) {
        return repeatsImage(newest, *png);
      },
      Stamp::whenWritten);
  if (!isRecorded(outcome) || outcome == StoreOutcome::duplicate) {
    // No record names them, and none ever will: they would only fill the disk.
    if (payloadWritten) env_.fs->removeFile(payload);
    if (thumbnailWritten) env_.fs->removeFile(thumbnail);
    return outcome;
  }
  return payloadWritten ? outcome : StoreOutcome::storedWithoutImage;
}

bool ClipboardStore::repeatsPayload(const std::optional<ClipItem>& newest,
                                    const Path& payload, std::uint64_t size) {
  // Our encoder writes the same bytes for the same rows, so equal payloads mean equal pictures.
  if (!newest || newest->kind != ClipKind::image || !newest->payloadFileName) return false;
  if (newest->byteCount != static_cast<std::int64_t>(size)) return false;
  const auto stored = ClipFiles::open(*env_.fs, payloadsDir(), *newest->payloadFileName, size);
  const auto ours = env_.fs->openForReading(
      payload, platform::ReadLimits{size, platform::Symlinks::refuse});
  return stored && ours && ClipFiles::sameBytes(*stored, *ours);
}

bool ClipboardStore::isDuplicatePicture(const platform::PictureRows::Opener& open,
                                        std::uint64_t sourceBytes, bool comparePixels) {
  const auto newest = newestItem();
  if (!newest || newest->kind != ClipKind::image || !newest->payloadFileName ||
      newest->byteCount <= 0) {
    return false;
  }
  const auto size = static_cast<std::uint64_t>(newest->byteCount);
  const std::string name = *newest->payloadFileName;
  const platform::PictureRows::Opener stored = [this, name, size] {
    return ClipFiles::open(*env_.fs, payloadsDir(), name, size);
  };
  // A payload put back on the pasteboard from the strip comes back byte for byte.
  if (sourceBytes == size) {
    const auto a = open();
    const auto b = stored();
    if (a && b && ClipFiles::sameBytes(*a, *b)) return true;
  }
  if (!comparePixels) return false;
  const auto source = platform::PictureRows::open(open, platform::PictureRows::kMaxPixels);
  const auto payload = platform::PictureRows::open(stored, platform::PictureRows::kMaxPixels);
  if (!source || !payload) return false;
  return platform::PictureTranscoder::samePixels(*source, *payload).value_or(false);
}

StoreOutcome ClipboardStore::tryAddPicture(const platform::PictureRows::Opener& open,
                                           std::uint64_t maxPixels,
                                           std::optional<std::string> sourceApp) {
  platform::PictureRows::Refusal refusal{};
  const auto rows = platform::PictureRows::open(open, maxPixels, &refusal);
  if (!rows) {
    return refusal == platform::PictureRows::Refusal::tooLarge ? StoreOutcome::imageTooLarge
                                                               : StoreOutcome::imageDamaged;
  }
  const platform::UUID id = env_.uuids->next();
  const std::string name = id.uuidString();
  const std::string payloadName = name + ".png";
  const std::string thumbnailName = name + "_thumb.jpg";
  const Path payload = payloadsDir() / payloadName;
  const Path thumbnail = thumbsDir() / thumbnailName;

  // Written a band at a time into a file of its own name (new, no link followed), and made
  // durable before the record names it; any failure on the way takes the file away again.
  std::uint64_t payloadBytes = 0;
  std::optional<std::string> jpeg;
  {
    auto file = env_.fs->newWritableFile(payload, kFileMode, true, platform::Symlinks::refuse);
    if (!file) return StoreOutcome::imageNotWritten;
    const auto pixels = thumbnailPixels(rows->header().width, rows->header().height,
                                        kThumbnailMaxSide,
                                        platform::ImageRendererFormat::defaultFormat().scale);
    platform::PictureTranscoder::Settings settings;
    settings.thumbnailQuality = kThumbnailQuality;
    const auto made = platform::PictureTranscoder::transcode(
        *rows, [&](std::string_view piece) { return file->append(piece); }, pixels.width,
        pixels.height, settings);
    const bool durable = made.failure == platform::PictureTranscoder::Failure::none &&
                         file->sync();
    const bool closed = file->close();
    if (!durable || !closed || !env_.fs->syncDirectory(payloadsDir())) {
      env_.fs->removeFile(payload);
      return made.failure == platform::PictureTranscoder::Failure::decode
                 ? StoreOutcome::imageDamaged
                 : StoreOutcome::imageNotWritten;
    }
    payloadBytes = made.payloadBytes;
    jpeg = made.thumbnail;
  }
  // A thumbnail that cannot be written leaves the clip without one, as readers expect.
  const bool thumbnailWritten =
      jpeg && platform::writeNewFileDurably(*env_.fs, thumbnail, *jpeg, kFileMode);

  ClipItem item;
  item.id = id;
  item.createdAt = env_.clock->now();
  item.kind = ClipKind::image;
  item.sourceApp = std::move(sourceApp);
  item.payloadFileName = payloadName;
  item.thumbnailFileName = thumbnailName;
  item.typeIdentifier = "public.png";
  item.byteCount = static_cast<std::int64_t>(payloadBytes);
  // Judged again inside the write: the other process may have stored the same picture meanwhile.
  const StoreOutcome outcome = insert(
      item,
      [&](const std::optional<ClipItem>& newest, FirstRecordText*) {
        return repeatsPayload(newest, payload, payloadBytes);
      },
      Stamp::whenWritten);
  if (!isRecorded(outcome) || outcome == StoreOutcome::duplicate) {
    env_.fs->removeFile(payload);
    if (thumbnailWritten) env_.fs->removeFile(thumbnail);
  }
  return outcome;
}

}  // namespace store
