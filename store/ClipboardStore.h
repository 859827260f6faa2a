#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/AppGroupContainers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/images/PictureRows.h"
#include "store/ClipItem.h"
#include "store/IndexPlaces.h"
#include "store/NewestDigest.h"
#include "store/StoreOutcome.h"

namespace store {

class FirstRecordText;
class FrontRecord;

// The clip history in the App Group container, shared by the keyboard and the widget. It keeps no
// clips in memory: every operation reads index.json, a run at a time, or the digest of its newest
// clips beside it, and an insertion streams the old index into the new one, so memory does not
// grow with the history. One instance per process (`shared`); the index is touched only on
// `indexQueue`, and each access of the file is coordinated with the other process.
class ClipboardStore {
 public:
  // The store of this process's App Group on the installed environment's device. Created on first
  // use, once even when several threads ask at the same time; one per installed environment (see
  // PerEnvironment), so a test that installs its own device gets a store of its own, and one
  // already handed out stays valid. A missing App Group container stops the process.
  static ClipboardStore& shared();

  // The store of the group `groupIdentifier` in the App Group containers of `environment`'s
  // device, on its file system, clock and identifiers (which must outlive the store). Resolves the
  // container (stopping the process when it is missing) and makes the Payloads and Thumbnails
  // directories.
  ClipboardStore(const platform::Environment& environment, std::string groupIdentifier);
  ClipboardStore(const ClipboardStore&) = delete;
  ClipboardStore& operator=(const ClipboardStore&) = delete;

  const platform::Path& containerURL();
  const platform::Path& indexURL();
  // Where the index of the group whose container is `container` lies, for a reader that needs
  // only that (a watcher of its changes) and no store.
  static platform::Path indexURLIn(const platform::Path& container);
  // The newest clips of the index, kept beside it (see NewestDigest).
  const platform::Path& newestDigestURL();
  // Where each record of the index lies, kept beside it (see IndexPlaces).
  const platform::Path& indexPlacesURL();
  const platform::Path& payloadsDir();
  const platform::Path& thumbsDir();

  // Every clip, newest first; clips of the same moment keep file order (the later insertion
  // first). Empty when the index is absent or unreadable. Not to be called on `indexQueue`.
  std::vector<ClipItem> loadItems();

  // The first `count` clips of `loadItems`, in its order, read in bounded memory. Up to
  // NewestDigest::kClips come from the digest beside the index while it still describes the index,
  // at the cost of those clips alone; otherwise the index is read and decoded a run at a time and
  // only the newest are kept, so the cost in memory is the same for ten clips or a million. Still
  // all or nothing: an index that does not decode anywhere gives none. Not to be called on
  // `indexQueue`.
  std::vector<ClipItem> loadNewestItems(std::size_t count);
  // The same for readers that show the clips: a text longer than NewestDigest::kTextBytes may come
  // as only its first part (marked in `cut`), which is what keeps a long copy among the newest from
  // costing every launch its length. Texts are whole when the index had to be read.
  NewestDigest::Clips loadNewestShown(std::size_t count);

  // One page of what `loadItems` gives, with what it was cut from.
  struct ItemPage {
    std::vector<ClipItem> items;  // the page, in loadItems's order
    std::size_t total = 0;        // clips in the index
    std::size_t matching = 0;     // of those, the ones the filter took
  };
  // Whether a clip belongs to a list. Called once for every clip of each pass over the index, so
  // it must answer the same every time for the same clip.
  using ItemFilter = std::function<bool(const ClipItem&)>;
  // A quick look at a record's JSON text, as the index holds it, before it is decoded: `no` only
  // for a record whose clip the filter surely does not take, `yes` only for one it surely takes
  // (`writtenForm`: the record is known to be byte for byte the writer's form of its clip; `plain`:
  // it is known to be RecordLetters::plain).
  enum class Sifted { no, maybe, yes };
  using RecordSieve =
      std::function<Sifted(std::string_view record, bool writtenForm, bool plain)>;
  // The clips `matches` takes from loadItems's list, from the `offset`-th of them on, at most
  // `limit`, read in one pass over the index that keeps only the page (an index out of time order
  // costs two more passes and 16 bytes a matching clip). Empty, with nothing counted, when the
  // index is absent or does not decode anywhere. Where the places beside the index are current
  // (IndexPlaces), only the page's records are decoded, and with `sieve` only the records it lets
  // through; otherwise the pass decodes every record, and writes the places for the next reader.
  // `sieveRun`, when not empty, is upper-case ASCII that `sieve` answers `no` for every plain
  // record without (met in either case): such records are then passed over by a scan of the
  // index's bytes, not handed to the sieve one by one. Not to be called on `indexQueue`.
  ItemPage loadPage(std::size_t offset, std::size_t limit, const ItemFilter& matches,
                    const RecordSieve& sieve = nullptr, std::string_view sieveRun = {});

  // Calls `visit` with every clip, one at a time, in loadItems's order, without holding the list:
  // the index is read once to be checked whole and then again to be visited (an index out of time
  // order is visited in chunks, a pass each, with 16 bytes a clip held meanwhile). False, having
  // visited nothing, when the index is absent or does not decode anywhere; false too when `visit`
  // answers false. Not to be called on `indexQueue`, nor from `visit` into this store.
  bool forEachItem(const std::function<bool(const ClipItem&)>& visit);

  // The clip `loadItems` would put first, or none (`loadNewestItems(1)`).
  std::optional<ClipItem> newestItem();

  // The clip `id`: none when the index holds no such clip or does not decode anywhere. Found among
  // the newest clips at their cost alone, otherwise by the places beside the index when current
  // (its record alone decoded), else in one pass reading the index through, in bounded memory (the
  // clip alone is kept), which writes the places for the next reader. Not to be called on
  // `indexQueue`.
  std::optional<ClipItem> findItem(const platform::UUID& id);

  // The whole text of the clip `id`, for a reader that kept only the part it shows: none when
  // `findItem` finds none or the clip has no text.
  std::optional<std::string> textOf(const platform::UUID& id);
  // The same text handed to `use` a piece at a time, in order, and only once it is known to read
  // whole (nothing is handed otherwise): a long newest text the digest cut is read from its record
  // twice, checked and then handed on, and never held whole. False when there is none to give.
  bool textPiecesOf(const platform::UUID& id, const std::function<void(std::string_view)>& use);

  // Puts `item` at the front of the index. The index is read and rewritten inside one exclusive
  // coordinated access, so an insertion by the other process is never lost. An index that exists
  // but cannot be read is set aside beside it (index.json.unreadable-<UTC time>) before the new
  // one is written; if that fails, nothing is written. Write failures are silent.
  ClipItem insertClip(ClipItem item);
  // The same, saying what became of the clip.
  StoreOutcome tryInsertClip(const ClipItem& item);

  // Whether the newest clip holds exactly `text` (canonically equivalent).
  bool isDuplicateText(std::string_view text);
  // The same for a text read a piece at a time, `bytes` long, from what `open` gives (a fresh
  // reading at each call): a newest text the digest cut is read from its record in pieces too, so
  // neither text is held whole. None when the text's reading failed.
  using TextOpener = std::function<platform::UnicodeText::Pieces()>;
  std::optional<bool> isDuplicateText(const TextOpener& open, std::uint64_t bytes);

  // Stores `text` as a new text or link clip made now, unless it repeats the newest clip.
  void addTextClip(std::string text, ClipKind kind,
                   std::optional<std::string> sourceApp = std::nullopt);
  StoreOutcome tryAddTextClip(std::string text, ClipKind kind,
                              std::optional<std::string> sourceApp = std::nullopt);
  // The same for a text read a piece at a time from what `open` gives (a fresh reading at each
  // call), ill-formed UTF-8 replaced as sanitizeUTF8 does. A text longer than the digest keeps of
  // one is read once to be measured, again to be told from the newest clip, and again into the new
  // index, escaped a piece at a time; the clip is held whole only up to what the digest keeps whole
  // (NewestDigest::kWholeTextBytes), and past that the digest keeps its first part, marked cut.
  // textNotRead when a reading fails or gives another text.
  StoreOutcome tryAddTextPieces(const TextOpener& open, ClipKind kind,
                                std::optional<std::string> sourceApp = std::nullopt);

  // Stores `image` as a new image clip: its PNG in Payloads and a JPEG thumbnail in Thumbnails,
  // both written and made durable before the record that names them, unless the newest clip is
  // already this picture (its payload holds the same PNG bytes). Nothing at all when the PNG
  // cannot be made; when the record cannot be written, the files written for it are removed.
  void addImageClip(const platform::Image& image,
                    std::optional<std::string> sourceApp = std::nullopt);
  StoreOutcome tryAddImageClip(const platform::Image& image,
                               std::optional<std::string> sourceApp = std::nullopt);

  // Stores the picture whose PNG or JPEG bytes `open` gives as a new image clip, in one pass over
  // bands of its rows: each band is compressed into the payload's file as it comes and averaged
  // into the thumbnail, so neither the picture's bytes nor its pixels are ever held whole. The
  // payload is lossless at the source's depth. Refused from its header when it is over
  // `maxPixels` (at most PictureRows::kMaxPixels) or a side is over PictureRows::kMaxSide. Both
  // files are durable before the record names them; a failure at any band (a write, a cut-off or
  // damaged picture) removes what was written, and nothing is recorded.
  StoreOutcome tryAddPicture(const platform::PictureRows::Opener& open,
                             std::uint64_t maxPixels = platform::PictureRows::kMaxPixels,
                             std::optional<std::string> sourceApp = std::nullopt);
  // Whether the newest clip is the picture `open` gives, `sourceBytes` long: its payload holds the
  // same bytes, or (with `comparePixels`) decodes to the same pixels, told a band at a time.
  bool isDuplicatePicture(const platform::PictureRows::Opener& open, std::uint64_t sourceBytes,
                          bool comparePixels = true);

  // The fatal error's message when the group's container is missing.
  static std::string missingContainerMessage(std::string_view groupIdentifier);

  // The largest index read: the parser's own bound, room for some twenty million clips. A larger
  // file reads as unreadable (and is set aside, never overwritten).
  static constexpr std::uint64_t kMaxIndexBytes = (std::uint64_t{1} << 32) - 4096;

  platform::Clock& clock() { return *env_.clock; }
  platform::UUIDSource& uuids() { return *env_.uuids; }
  platform::FileSystem& fileSystem() { return *env_.fs; }

 private:
  // Every clip in file order, inside a coordinated read. Runs on `indexQueue`.
  std::vector<ClipItem> readIndex();
  // Whether the clip about to be inserted repeats the newest one (none when the index is empty).
  // With `cutText`, the newest clip holds only the first part of its text, as the digest kept it,
  // and the whole text is read from its record there; a test that finds the record failed
  // (`cutText->failed()`) is overruled, and the records are read.
  using RepeatTest =
      std::function<bool(const std::optional<ClipItem>& newest, FirstRecordText* cutText)>;
  // Whether an insertion keeps the clip's own time or stamps it with the moment it is written.
  enum class Stamp { asGiven, whenWritten };
  // Puts `item` in front of the index inside one exclusive coordinated access. With `repeats`, a
  // clip that repeats the newest one is refused (`duplicate`), judged on the bytes that same access
  // read: one read of the index, and no insertion by the other process can come between the test
  // and the write.
  // With `text`, the clip holds only the first part of its text, and the whole is read from there
  // into its record (FrontRecord).
  StoreOutcome insert(ClipItem item, const RepeatTest& repeats, Stamp stamp,
                      const TextOpener* text = nullptr);
  // The index at `location` rewritten with `item` in front, inside insert's exclusive access;
  // `digest` is discarded before the index is replaced, `newest` given what the new one's should
  // hold, and `landed` the new index's status as its rename landed.
  // `record` is the item as the index writes it.
  // `newestCut[n]` when newest[n] holds only the part of its text a digest keeps.
  StoreOutcome rewriteWith(const ClipItem& item, FrontRecord& record, const RepeatTest& repeats,
                           const platform::Path& location, const NewestDigest& digest,
                           std::vector<ClipItem>& newest, std::vector<bool>& newestCut,
                           std::optional<platform::FileStatus>& landed);
  // rewriteWith without reading the old records, for an index the digest vouches this store wrote
  // whole and nothing changed since: nothing when that is not so, and the records are to be read.
  std::optional<StoreOutcome> copyVouched(const ClipItem& item, FrontRecord& record,
                                          const RepeatTest& repeats,
                                          const platform::Path& location,
                                          const NewestDigest& digest, std::vector<ClipItem>& newest,
                                          std::vector<bool>& newestCut,
                                          std::optional<platform::FileStatus>& landed);
  // The newest clip is an image whose payload holds exactly `png`.
  bool repeatsImage(const std::optional<ClipItem>& newest, std::string_view png);
  // The newest clip is an image whose payload holds the same bytes as the file at `payload`.
  bool repeatsPayload(const std::optional<ClipItem>& newest, const platform::Path& payload,
                      std::uint64_t size);
  bool setAsideUnreadable(const platform::Path& location);
  // Every clip of the index at `location` in file order, decoded a run at a time. False when it
  // cannot be opened, does not decode, or `visit` answers false.
  bool streamIndex(const platform::Path& location,
                   const std::function<bool(const ClipItem&)>& visit);
  // streamIndex for a reader that checks the whole index, writing its places on the way when they
  // are not current and the index has settled (`status` taken before the read).
  bool streamIndexPlacing(const platform::Path& location,
                          const std::optional<platform::FileStatus>& status,
                          const std::function<bool(const ClipItem&)>& visit);
  // The places of the index at `location` when current for its status now, with the index opened.
  struct Placed {
    std::unique_ptr<platform::ReadableFile> index;
    std::unique_ptr<IndexPlaces::Reader> places;
  };
  std::optional<Placed> openPlaced(const platform::Path& location,
                                   const std::optional<platform::FileStatus>& status);
  // loadPage by the places: none when they are not current or fail, and the index is to be read.
  std::optional<ItemPage> placedPage(const platform::Path& location,
                                     const std::optional<platform::FileStatus>& status,
                                     std::size_t offset, std::size_t limit,
                                     const ItemFilter& matches, const RecordSieve& sieve,
                                     std::string_view sieveRun);
  // findItem by the places: none when they are not current or fail; an empty clip when not held.
  std::optional<std::optional<ClipItem>> placedItem(
      const platform::Path& location, const std::optional<platform::FileStatus>& status,
      const platform::UUID& id);
  // The clips `counted` takes, numbered in file order from 0, whose numbers `ranked` lists, given
  // to `visit` in the order of `ranked`, from one more pass over the index at `location`.
  bool visitRanked(const platform::Path& location, const std::vector<std::uint64_t>& ranked,
                   const ItemFilter& counted, const std::function<bool(const ClipItem&)>& visit);
  // The numbers (in file order, among the clips `counted` takes) of loadItems's order; only the
  // `limit` from the `offset`-th on are put in order. Nothing when the index does not decode.
  std::optional<std::vector<std::uint64_t>> rankedByTime(const platform::Path& location,
                                                         const ItemFilter& counted,
                                                         std::size_t offset, std::size_t limit);
  // loadNewestItems, or loadNewestShown when cut texts will do.
  NewestDigest::Clips loadNewest(std::size_t count, bool cutTextsDo);
  // The index's first record, `bytes` long just after its '[', when it is the clip `expected`
  // (the digest's cut copy of it); none otherwise.
  std::optional<ClipItem> readFirstRecord(const platform::Path& location, std::uint64_t bytes,
                                          const ClipItem& expected);
  // Calls `use` with the newest record's text to be read in pieces, and the clip as the digest
  // has it, while the index is the one the digest describes and the digest cut that text.
  // With `passes`, the record is read afresh for each of that many calls, inside the same reading
  // of the index, until `use` answers false.
  void withNewestRecordText(const std::function<bool(FirstRecordText&, const ClipItem&)>& use,
                            int passes = 1);
  static platform::ReadLimits indexReadLimits();

  platform::Environment env_;
  std::string groupIdentifier_;
  platform::FileCoordinator fileCoordinator_;
  platform::SerialQueue indexQueue_;
  std::optional<platform::Path> containerURL_;
  std::optional<platform::Path> indexURL_;
  std::optional<platform::Path> newestDigestURL_;
  std::optional<platform::Path> indexPlacesURL_;
  std::optional<platform::Path> payloadsDir_;
  std::optional<platform::Path> thumbsDir_;
};

}  // namespace store
