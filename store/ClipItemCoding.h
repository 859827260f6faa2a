#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/ClipItem.h"
#include "store/NewestClips.h"

namespace store {

// The JSON form of clips, the contract between the keyboard and the widget: compact, keys in field
// order, absent optionals left out, the id in upper case, createdAt as a double that reads back to
// the same bits.

// Nothing when a record cannot be written (a time that is not finite, text that is not UTF-8).
std::optional<std::string> encodeClipItem(const ClipItem& item);
std::optional<std::string> encodeClipItems(std::span<const ClipItem> items);

// Whitespace and key order are free, unknown keys are ignored, a null optional is absent. Any one
// bad record (missing or null required key, wrong type, unknown kind, bad id, byteCount not an
// integer literal within 64 bits) fails the whole array, as does a top-level value that is not an
// array. A createdAt integer literal of any length reads as the nearest double.
std::optional<ClipItem> decodeClipItem(std::string json);
std::optional<std::vector<ClipItem>> decodeClipItems(std::string json);
// The same, with a document larger than `runBytes` parsed a run of about that many bytes of
// records at a time, as large indexes are (so tests can compare it with a whole-document parse).
std::optional<std::vector<ClipItem>> decodeClipItemsInRuns(std::string json, std::size_t runBytes);

// Decodes the array record by record, calling `visit` in file order with one ClipItem refilled
// each time (copy it to keep it). False when the array does not decode, after visiting the
// records before the bad one, or as soon as `visit` answers false. `json` is parsed where it lies:
// two of its bytes are changed for a while and put back before this returns.
bool forEachClipItem(std::string& json, const std::function<bool(const ClipItem&)>& visit);

// The size of the runs a streamed index is parsed in. The parser's buffers for a run (structural
// indexes, the document's tape, unescaped strings) are several times its size, so this, not the
// index, sets what a streamed read costs: with runs of 1 MiB the widget's timeline peaked at
// 30.9 MiB, over its 30, and at 26.9 MiB with these.
constexpr std::size_t kIndexRunBytes = std::size_t{256} << 10;

// Where a streamed decode gets its text: up to `room` bytes into `into`; how many were given (0 at
// the end), or none when reading failed.
using ByteSource = std::function<std::optional<std::size_t>(char* into, std::size_t room)>;

// Decodes the array that `source` gives, record by record in file order, as forEachClipItem does,
// while holding only about two runs of `runBytes` of its text (and the whole of a record longer
// than that). False when the text is not one valid array of records or a read fails, after
// visiting the records before, or as soon as `visit` answers false.
bool forEachClipItemStreamed(const ByteSource& source,
                             const std::function<bool(const ClipItem&)>& visit,
                             std::size_t runBytes = kIndexRunBytes);

// Where a streamed rewrite puts its text, a piece at a time; false when it cannot take it.
using ByteSink = std::function<bool(std::string_view piece)>;
// The size of the pieces a streamed rewrite hands on.
constexpr std::size_t kSinkPieceBytes = std::size_t{1} << 20;

// The index that `source` gives with `front` put first, handed to `sink` in pieces, every record
// rewritten in its written form as it is read; each record of the old index is offered to
// `oldNewest` in file order. False when the old text is not a valid array of records, a record
// cannot be written, or `sink` refuses: what was handed on, and what `oldNewest` kept, is then to
// be thrown away. Holds about two runs of the old text and one piece of the new.
bool prependClipItemStreamed(const ClipItem& front, const ByteSource& source, const ByteSink& sink,
                             NewestClips& oldNewest);
// The same with `front` given as encodeClipItem wrote it, so an insertion encodes its clip once.
bool prependClipItemStreamed(std::string_view frontRecord, const ByteSource& source,
                             const ByteSink& sink, NewestClips& oldNewest);
// The same with the front record handed to `sink` by `writeFront` itself, a piece at a time (a
// record too long to be held); false from it fails the whole.
using FrontWriter = std::function<bool(const ByteSink& sink)>;
bool prependClipItemStreamed(const FrontWriter& writeFront, const ByteSource& source,
                             const ByteSink& sink, NewestClips& oldNewest);

// Appends `text`, whole UTF-8 scalars, to `out` escaped as the writer escapes a string's
// characters (no quotes around it): a long text escaped a piece at a time is the writer's string
// of the whole. False, with `out` as it was, for text that is not UTF-8.
bool appendEscapedText(std::string_view text, std::string& out);

// The index `json` with `front` put first, every record rewritten in its written form (unknown
// keys dropped, ids upper case): prependClipItemStreamed over a text held whole. Nothing when
// `json` does not decode or a record cannot be written.
std::optional<std::string> prependClipItem(const ClipItem& front, std::string json);

}  // namespace store
