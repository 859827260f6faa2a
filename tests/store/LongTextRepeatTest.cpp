/*
 * Feeds JSON strings, whole records and copied texts to the store's readers in pieces of several
 * sizes, to show that the answer depends on the bytes and not on the cuts. The record tests read
 * an encoded index from memory; the store tests write a real index and ask the store about copied
 * text. Both file doubles note the largest room a read asks for, which the tests hold to
 * `FirstRecordText::kPieceBytes`. Wherever pieces are handed over, an empty piece means the end
 * and no piece means failure, and the tests keep the two apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/UnicodeText.h"
#include "store/ClipItemCoding.h"
#include "store/FirstRecordText.h"
#include "store/JsonStringPieces.h"
#include "tests/store/StoreFixture.h"

namespace store {
namespace {

using platform::UnicodeText;

constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 4096};

struct Decoded {
  JsonStringPieces::State state;
  std::string value;
  // Bytes the decoder took over all pushes, the closing quote included and what follows it not.
  std::size_t used = 0;
};

Decoded decodeInPieces(const std::string& escaped, std::size_t size) {
  JsonStringPieces string;
  Decoded decoded;
  for (std::size_t at = 0; at < escaped.size(); at += size) {
    const std::string_view piece = std::string_view(escaped).substr(at, size);
    const std::size_t used = string.push(piece, decoded.value);
    decoded.used += used;
    // A piece not wholly taken means the string has ended or failed. If the quote is the last byte
    // of its piece, the loop pushes once more, and the decoder must then take nothing, or `used`
    // would come out too large.
    if (used < piece.size()) break;
  }
  decoded.state = string.state();
  return decoded;
}

// Small pieces split escapes, surrogate pairs and UTF-8 characters, so the decoder has to carry
// its unfinished part from one push to the next and still refuse a bad one.
TEST(JsonStringPiecesTest, AStringDecodesTheSameWhereverItsBytesAreCut) {
  using State = JsonStringPieces::State;
  struct Case {
    const char* name;
    std::string escaped;  // after the opening quote
    State state;
    std::string value;
  } cases[] = {
      {"plain, then what follows", "abc\",1]", State::ended, "abc"},
      {"every short escape", R"(\"\\\/\b\f\n\r\t")", State::ended, "\"\\/\b\f\n\r\t"},
      {"a \\u escape", R"(x\u00e9\u00C9")", State::ended, "x\xC3\xA9\xC3\x89"},
      {"a surrogate pair", R"(\ud83d\ude00")", State::ended, "\xF0\x9F\x98\x80"},
      {"raw UTF-8", "\xC8\x99\xF0\x9F\x98\x80\"", State::ended, "\xC8\x99\xF0\x9F\x98\x80"},
      {"not ended", "abc", State::inside, "abc"},
      {"a high surrogate alone", R"(\ud83d")", State::failed, ""},
      {"a high surrogate before a letter", R"(\ud83dx")", State::failed, ""},
      {"two high surrogates", R"(\ud83d\ud83d")", State::failed, ""},
      {"a low surrogate alone", R"(\ude00")", State::failed, ""},
      {"an unknown escape", R"(\x")", State::failed, ""},
      {"a short \\u escape", R"(\u00G0")", State::failed, ""},
      {"a raw control character", "a\x01\"", State::failed, ""},
      {"a raw line feed", "a\n\"", State::failed, ""},
      {"a bad UTF-8 byte", "a\xC3(\"", State::failed, ""},
      {"a character cut by the quote", "a\xE2\x82\"", State::failed, ""},
      {"an encoded surrogate", "\xED\xA0\x80\"", State::failed, ""},
  };
  for (const Case& c : cases) {
    for (const std::size_t size : kPieceSizes) {
      const Decoded decoded = decodeInPieces(c.escaped, size);
      EXPECT_EQ(decoded.state, c.state) << c.name << ", pieces of " << size;
      // The empty value in a failing case is a filler: nothing is asked about what was decoded
      // before the failure.
      if (c.state == State::failed) continue;
      EXPECT_EQ(decoded.value, c.value) << c.name << ", pieces of " << size;
      if (c.state == State::ended) {
        // In `abc",1]` the quote is at 3, so 4 bytes are taken and `,1]` is left for the caller.
        // In the other ended cases the quote is the last byte, so the whole input is used.
        EXPECT_EQ(decoded.used, c.escaped.find("\",") == std::string::npos
                                    ? c.escaped.size()
                                    : c.escaped.find("\",") + 1)
            << c.name;
      }
    }
  }
}

// A file in memory, read at most `most` bytes at a time.
class MemoryFile final : public platform::ReadableFile {
 public:
  MemoryFile(std::string bytes, std::size_t most) : bytes_(std::move(bytes)), most_(most) {}
  std::optional<std::size_t> read(char* into, std::size_t room) override {
    largestRoom = std::max(largestRoom, room);
    // `at_` stops at the size, so the subtraction cannot wrap; once everything is given, `n` is 0,
    // which tells the reader of the end.
    const std::size_t n = std::min({room, most_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return n;
  }
  // The room asked for, not the bytes given: a request for the whole record shows here even when
  // `most_` lets 7 bytes through.
  std::size_t largestRoom = 0;

 private:
  std::string bytes_;
  std::size_t most_;
  std::size_t at_ = 0;
};

// The id and date are fixed, so clips made here differ in their text and byte count alone.
ClipItem longClip(const std::string& text) {
  ClipItem item;
  item.id = *platform::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  item.kind = ClipKind::text;
  item.createdAt = platform::Date{7.25};
  item.text = text;
  item.byteCount = static_cast<std::int64_t>(text.size());
  item.sourceApp = "ro.exemplu";
  return item;
}

// Reads the record through, and answers its text, or none.
std::optional<std::string> textRead(FirstRecordText& record) {
  std::string text;
  for (;;) {
    const auto piece = record.next();
    if (!piece) return std::nullopt;
    if (piece->empty()) return text;
    EXPECT_LE(piece->size(), FirstRecordText::kPieceBytes);
    text.append(*piece);
  }
}

TEST(FirstRecordTextTest, TheRecordsTextIsReadInPiecesAndADamagedRecordFails) {
  // 100010 bytes: the plain run puts the escapes and the two-byte letter far past the 5000 bytes
  // that `kept` holds.
  const std::string text = std::string(100000, 'a') + "\"\\\n\x01\xC8\x99 end";
  const ClipItem clip = longClip(text);
  // Stands for the clip as a digest keeps it: the text is cut, but `byteCount` still tells the
  // whole text's 100010.
  ClipItem kept = clip;
  kept.text = text.substr(0, 5000);
  const std::string record = *encodeClipItem(clip);
  const std::string index = "[" + record + "," + *encodeClipItem(longClip("next")) + "]";

  struct Case {
    const char* name;
    std::string index;
    std::uint64_t length;
    bool reads;
  };
  // Overwrites in place, so the record's length stays true and a refusal comes from the changed
  // bytes, not from a shifted end.
  auto with = [&](std::size_t at, std::string_view bytes) {
    std::string changed = index;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  // 8 is the length of `"text":"`, so this is the text's first byte. Changes at 50000 lie past the
  // kept part, where nothing but reading the record on can find them; the one at 100 contradicts
  // the kept part itself.
  const std::size_t textAt = index.find("\"text\":\"") + 8;
  const std::vector<Case> cases = {
      {"whole", index, record.size(), true},
      {"the last record", "[" + record + "]", record.size(), true},
      {"a raw control character in the text", with(textAt + 50000, "\x01"), record.size(), false},
      {"a bad escape in the text", with(textAt + 50000, "\\x"), record.size(), false},
      {"a bad UTF-8 byte in the text", with(textAt + 99999, "\xFF"), record.size(), false},
      {"the quote moved into the text", with(textAt + 50000, "\""), record.size(), false},
      {"a longer length", index, record.size() + 1, false},
      {"a shorter length", index, record.size() - 1, false},
      {"another count after the text", with(index.find("\"byteCount\":") + 12, "9"), record.size(),
       false},
      {"no comma after the record", with(1 + record.size(), " "), record.size(), false},
      {"cut off", index.substr(0, 60000), record.size(), false},
      {"another first part", with(textAt + 100, "b"), record.size(), false},
  };
  for (const Case& c : cases) {
    // Reads of 7 bytes make the reader gather its input from many short answers; a mebibyte is
    // more than the index holds, so there a read fills the room asked for or reaches the end.
    for (const std::size_t most : {std::size_t{7}, std::size_t{1} << 20}) {
      MemoryFile file(c.index, most);
      FirstRecordText reader(file, kept, c.length);
      const auto read = textRead(reader);
      EXPECT_EQ(read.has_value(), c.reads) << c.name;
      // The reader's own flag must agree with the missing text, for callers that look at it after
      // the last piece.
      EXPECT_EQ(reader.failed(), !c.reads) << c.name;
      if (c.reads) {
        EXPECT_EQ(read, text) << c.name;
      }
      EXPECT_LE(file.largestRoom, FirstRecordText::kPieceBytes) << c.name;
    }
  }

  // Another writer's form of the same clip (white space, another key order) is not read here.
  std::string spaced = record;
  // The length passed below counts the added space, so the refusal is due to the record's form and
  // not to a wrong length.
  spaced.insert(1, " ");
  MemoryFile file("[" + spaced + "]", 1 << 20);
  FirstRecordText reader(file, kept, spaced.size());
  EXPECT_EQ(textRead(reader), std::nullopt);
}

// Reads of the index counted by their room: the whole record read at once asks for all of it.
class RoomCountingFileSystem final : public platform::FileSystemWrapper {
 public:
  explicit RoomCountingFileSystem(platform::FileSystem& target) : FileSystemWrapper(target) {}
  std::unique_ptr<platform::ReadableFile> openForReading(
      const platform::Path& p, const platform::ReadLimits& limits) override {
    auto file = FileSystemWrapper::openForReading(p, limits);
    // Other files pass through unwrapped, so their reads do not count towards `largestRoom`; a
    // file that did not open is handed back as it is.
    if (!file || p.filename() != "index.json") return file;
    return std::make_unique<Counted>(std::move(file), *this);
  }
  std::size_t largestRoom = 0;

 private:
  struct Counted final : platform::ReadableFile {
    Counted(std::unique_ptr<platform::ReadableFile> f, RoomCountingFileSystem& o)
        : file(std::move(f)), owner(o) {}
    std::optional<std::size_t> read(char* into, std::size_t room) override {
      owner.largestRoom = std::max(owner.largestRoom, room);
      return file->read(into, room);
    }
    std::unique_ptr<platform::ReadableFile> file;
    // A reference, so the file system must outlive the files it opened.
    RoomCountingFileSystem& owner;
  };
};

class LongTextRepeatTest : public StoreFixture {
 protected:
  // `text` given `size` bytes at a time, afresh at each opening; counts the bytes given.
  ClipboardStore::TextOpener opener(const std::string& text, std::size_t size = 4096) {
    // `text` is held by reference and must outlive the opener. The position belongs to the inner
    // function, so a second opening starts again at 0; at the end `substr` gives an empty piece,
    // the mark of the end.
    return [this, &text, size]() -> UnicodeText::Pieces {
      return [this, &text, size, at = std::size_t{0}]() mutable -> std::optional<std::string_view> {
        const std::string_view piece = std::string_view(text).substr(at, size);
        at += piece.size();
        given_ += piece.size();
        return piece;
      };
    };
  }
  std::size_t given_ = 0;
};

TEST_F(LongTextRepeatTest, ALongTextIsToldFromTheNewestRecordInPiecesEitherFormRound) {
  // Past what the digest keeps whole, so it keeps only the first part.
  const std::size_t length = NewestDigest::kWholeTextBytes + 1000;
  // The same characters in two forms: the tail takes 6 bytes composed and 13 decomposed, so equal
  // texts differ in length by 7 and their sizes alone cannot settle the question.
  const std::string composed = std::string(length, 'x') + "\xC3\xA9 \xEA\xB0\x81";
  const std::string decomposed =
      std::string(length, 'x') + "e\xCC\x81 \xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";
  struct Case {
    const char* name;
    const std::string& stored;
    std::string copied;
    bool repeats;
  } cases[] = {
      {"the same bytes", composed, composed, true},
      {"composed stored, decomposed copied", composed, decomposed, true},
      {"decomposed stored, composed copied", decomposed, composed, true},
      {"one more letter", composed, composed + "a", false},
      {"one letter fewer", composed, composed.substr(0, composed.size() - 1), false},
      {"the last letter another", composed, composed.substr(0, composed.size() - 1) + "\x82",
       false},
      {"a short copy", composed, "x", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(container_);
    std::filesystem::create_directories(container_);
    // The old store object goes with its directory, so the case starts without anything remembered
    // from the one before.
    store_.reset();
    // An older clip, so that the index holds more than the record to be compared.
    store().addTextClip("before", ClipKind::text);
    clock_.advance(1);
    store().addTextClip(c.stored, ClipKind::text);
    RoomCountingFileSystem counting(fs_);
    platform::Environment env = environment();
    env.fs = &counting;
    // A second store on the same container: it has to learn of the clips from the files, and the
    // counter sees its reads without those of the store that wrote them.
    ClipboardStore reader(env, kGroup);
    for (const std::size_t size : {std::size_t{7}, std::size_t{4096}}) {
      EXPECT_EQ(reader.isDuplicateText(opener(c.copied, size), c.copied.size()), c.repeats)
          << c.name << ", pieces of " << size;
    }
    // Typing it reads the one whole text from its record, a piece at a time too.
    EXPECT_EQ(reader.textOf(reader.loadNewestShown(1).items.at(0).id), c.stored) << c.name;
    // Neither the record nor the index was read whole, nor in runs of the streamed reader.
    EXPECT_LE(counting.largestRoom, FirstRecordText::kPieceBytes) << c.name;
    // Asked after the check on `largestRoom`, so the reads of this form, given the whole text at
    // once, are not held to that bound.
    EXPECT_EQ(reader.isDuplicateText(c.copied), c.repeats) << c.name;
  }
}

TEST_F(LongTextRepeatTest, ADamagedLongRecordIsNoRepeatAndAFailedReadNoAnswer) {
  const std::string text = std::string(NewestDigest::kWholeTextBytes + 1000, 'x');
  store().addTextClip(text, ClipKind::text);
  // Shows that the text repeats while the index is whole, so the `false` further down is owed to
  // the damage.
  EXPECT_EQ(store().isDuplicateText(opener(text), text.size()), true);

  // Gives no piece at all, which is a failed read; the answer must then be none, since `false`
  // would claim the texts were compared and differ.
  const UnicodeText::Pieces failing = [] { return std::optional<std::string_view>(); };
  EXPECT_EQ(store().isDuplicateText([&] { return failing; }, text.size()), std::nullopt);

  // A byte of the text damaged in the index: the index does not read, so nothing repeats.
  std::string damaged = indexBytes();
  // One byte replaced by another keeps the index's length. A raw control character is not allowed
  // inside a JSON string, so the whole index fails to parse.
  damaged[damaged.find("xxxx") + 1000] = '\x01';
  ASSERT_TRUE(
      platform::writeFile(platform::FileSystem::real(), container_ / "index.json", damaged));
  // Here the copied text reads well and it is the index that does not, so the answer is a plain
  // `false` and not none.
  EXPECT_EQ(store().isDuplicateText(opener(text), text.size()), false);
  EXPECT_TRUE(store().loadItems().empty());
}

}  // namespace
}  // namespace store
