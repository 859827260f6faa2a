// Properties of the index format over many generated values: whatever the writer is given comes
// back identical through the reader, numbers read as the nearest double, and reading a large index
// a run of records at a time judges every text exactly as reading it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/UnicodeText.h"
#include "store/ClipItemCoding.h"
#include "store/WrittenRecord.h"

namespace store {
namespace {

using platform::Date;
using platform::UUID;

constexpr const char* kId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

std::string recordWith(const std::string& createdAt, const std::string& byteCount = "1") {
  return std::string(R"({"id":")") + kId + R"(","kind":"text","createdAt":)" + createdAt +
         R"(,"text":"x","byteCount":)" + byteCount + "}";
}

// Any byte 0x00-0x7F (control characters, quotes and backslashes often), or a well-formed
// multi-byte sequence of one to four bytes; lengths around the writer's 16- and 32-byte blocks.
std::string randomText(std::mt19937_64& random) {
  std::uniform_int_distribution<int> lengthPick(0, 9);
  const int lengthClass = lengthPick(random);
  const std::size_t length = lengthClass < 8
                                 ? std::uniform_int_distribution<std::size_t>(0, 48)(random)
                                 : std::uniform_int_distribution<std::size_t>(0, 300)(random);
  std::string text;
  while (text.size() < length) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (pick < 5) {
      text += static_cast<char>(std::uniform_int_distribution<int>(0, 0x7F)(random));
    } else if (pick < 7) {
      const char special[] = {'"', '\\', '/', 0x1A, 0x1B, 0x1F, 0x00, '\n', 0x7F};
      text +=
          special[std::uniform_int_distribution<std::size_t>(0, std::size(special) - 1)(random)];
    } else {
      char32_t c = 0;
      do {
        const char32_t top[] = {0x800, 0x10000, 0x110000};
        c = std::uniform_int_distribution<char32_t>(0x80, top[pick - 7])(random);
      } while (c >= 0xD800 && c <= 0xDFFF);
      platform::UnicodeText::appendUTF8(text, c);
    }
  }
  return text;
}

ClipItem randomClip(std::mt19937_64& random) {
  ClipItem item;
  item.id = *UUID::fromString(kId);
  item.kind = ClipKind::text;
  item.createdAt = Date{819127756.25};
  for (auto* field : {&item.sourceApp, &item.text, &item.payloadFileName, &item.thumbnailFileName,
                      &item.originalFileName, &item.typeIdentifier}) {
    if (random() % 3 != 0) *field = randomText(random);
  }
  item.byteCount = static_cast<std::int64_t>(random());
  return item;
}

// Byte for byte: ClipItem's own equality compares texts by canonical equivalence.
void expectSameBytes(const ClipItem& got, const ClipItem& want) {
  EXPECT_EQ(got.sourceApp, want.sourceApp);
  EXPECT_EQ(got.text, want.text);
  EXPECT_EQ(got.payloadFileName, want.payloadFileName);
  EXPECT_EQ(got.thumbnailFileName, want.thumbnailFileName);
  EXPECT_EQ(got.originalFileName, want.originalFileName);
  EXPECT_EQ(got.typeIdentifier, want.typeIdentifier);
  EXPECT_EQ(got.byteCount, want.byteCount);
}

TEST(ClipItemCodingRoundTripTest, EveryStringReadsBackByteForByte) {
  std::mt19937_64 random(20261216);
  std::vector<ClipItem> all;
  for (int i = 0; i < 4000; ++i) {
    const ClipItem item = randomClip(random);
    const auto json = encodeClipItem(item);
    ASSERT_TRUE(json) << "iteration " << i;
    const auto decoded = decodeClipItems("[" + *json + "]");
    ASSERT_TRUE(decoded) << "iteration " << i << ": " << *json;
    ASSERT_EQ(decoded->size(), 1u);
    expectSameBytes(decoded->front(), item);
    // An insertion copies such a record as it stands, so it must know it for the writer's own.
    const auto written = matchWrittenRecord(*json);
    EXPECT_TRUE(written && written->length == json->size());
    if (::testing::Test::HasFailure()) FAIL() << "iteration " << i << ": " << *json;
    all.push_back(item);
  }
  // The same records as one index, and rewritten by an insertion in front of them.
  const auto index = encodeClipItems(all);
  ASSERT_TRUE(index);
  const auto rewritten = prependClipItem(all.front(), *index);
  ASSERT_TRUE(rewritten);
  const auto decoded = decodeClipItems(*rewritten);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), all.size() + 1);
  for (std::size_t i = 0; i < all.size(); ++i) expectSameBytes((*decoded)[i + 1], all[i]);
}

TEST(ClipItemCodingRoundTripTest, EveryFiniteCreatedAtReadsBackToTheSameDouble) {
  std::vector<double> values = {1.2345678901234568e20,
                                0x1p63,
                                -0x1p63,
                                0x1p63 - 1024,
                                0x1p64,
                                18446744073709551615.0,
                                1e21,
                                1e22,
                                123456789012345680000.0,
                                -0.0,
                                0.0,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                819127756.123456,
                                1e-7};
  std::mt19937_64 random(42);
  while (values.size() < 30000) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  // Whole numbers from 2^53 up, where fixed and scientific forms compete in length.
  for (int i = 0; i < 2000; ++i) {
    const int exponent = std::uniform_int_distribution<int>(53, 90)(random);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), exponent - 53));
  }
  for (const double value : values) {
    ClipItem item;
    item.id = *UUID::fromString(kId);
    item.createdAt = Date{value};
    const auto json = encodeClipItem(item);
    ASSERT_TRUE(json) << value;
    const auto decoded = decodeClipItem(*json);
    ASSERT_TRUE(decoded) << *json;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(decoded->createdAt.sinceReferenceDate),
              std::bit_cast<std::uint64_t>(value))
        << *json;
    const auto written = matchWrittenRecord(*json);
    ASSERT_TRUE(written && written->length == json->size()) << *json;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(written->createdAt), std::bit_cast<std::uint64_t>(value))
        << *json;
  }
}

TEST(ClipItemCodingRoundTripTest, IntegerCreatedAtOfAnyLengthReadsAsTheNearestDouble) {
  std::mt19937_64 random(1);
  std::vector<std::string> literals = {"18446744073709551615",
                                       "18446744073709551616",
                                       "-9223372036854775808",
                                       "-9223372036854775809",
                                       "99999999999999999999999",
                                       "0",
                                       "-0",
                                       "7"};
  for (int i = 0; i < 3000; ++i) {
    std::string literal = random() % 2 ? "-" : "";
    const std::size_t digits = i % 3 == 0
                                   ? std::uniform_int_distribution<std::size_t>(1, 308)(random)
                                   : std::uniform_int_distribution<std::size_t>(15, 40)(random);
    literal += static_cast<char>('1' + random() % 9);
    for (std::size_t d = 1; d < digits; ++d) literal += static_cast<char>('0' + random() % 10);
    literals.push_back(literal);
  }
  for (const auto& literal : literals) {
    const auto decoded = decodeClipItems("[" + recordWith(literal) + "]");
    ASSERT_TRUE(decoded) << literal;
    // glibc's strtod rounds correctly; an integer zero has no sign.
    const double nearest = std::strtod(literal.c_str(), nullptr) + 0.0;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(decoded->front().createdAt.sinceReferenceDate),
              std::bit_cast<std::uint64_t>(nearest))
        << literal;
  }
}

TEST(ClipItemCodingRoundTripTest, NumbersOutsideSixtyFourBitsReadOrFailCleanly) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<double> createdAt;  // none: the index does not read
    std::int64_t byteCount = 1;
  };
  const std::string extra =
      std::string(R"({"extra":123456789012345678901234567890,)") + recordWith("1.5").substr(1);
  const Case cases[] = {
      {"unsigned 64-bit createdAt", recordWith("18446744073709551615"), 18446744073709551615.0},
      {"long decimal createdAt", recordWith("81914489411111111111.0"), 81914489411111111111.0},
      {"scientific createdAt", recordWith("1.2345678901234568e20"), 1.2345678901234568e20},
      {"21-digit createdAt", recordWith("123456789012345678901"), 123456789012345678901.0},
      {"big integer under an unknown key", extra, 1.5},
      {"big integer inside a string stays",
       recordWith("1.5").replace(recordWith("1.5").find("\"x\""), 3, "\"123456789012345678901\""),
       1.5},
      {"createdAt beyond doubles", recordWith("1e400"), std::nullopt},
      {"createdAt with leading zero", recordWith("0123456789012345678901"), std::nullopt},
      {"byteCount -0", recordWith("1", "-0"), 1.0, 0},
      {"byteCount largest", recordWith("1", "9223372036854775807"), 1.0,
       std::numeric_limits<std::int64_t>::max()},
      {"byteCount smallest", recordWith("1", "-9223372036854775808"), 1.0,
       std::numeric_limits<std::int64_t>::min()},
      {"byteCount 5.0", recordWith("1", "5.0"), std::nullopt},
      {"byteCount 5e0", recordWith("1", "5e0"), std::nullopt},
      {"byteCount just past int64", recordWith("1", "9223372036854775808"), std::nullopt},
      {"byteCount unsigned 64-bit", recordWith("1", "18446744073709551615"), std::nullopt},
      {"byteCount past 64 bits", recordWith("1", "123456789012345678901"), std::nullopt},
      {"byteCount negative past 64 bits", recordWith("1", "-123456789012345678901"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeClipItems("[" + c.json + "]");
    if (!c.createdAt) {
      EXPECT_FALSE(decoded) << c.name;
      continue;
    }
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(decoded->front().createdAt.sinceReferenceDate, *c.createdAt) << c.name;
    EXPECT_EQ(decoded->front().byteCount, c.byteCount) << c.name;
  }
}

// A small index with the shapes that could mislead a cut between records: strings holding
// brackets, commas, quotes, backslashes and what looks like a record boundary, nested unknown
// values with boundaries of their own, and white space.
std::string trickyIndex() {
  std::string json = " [\n";
  const char* texts[] = {R"(a],[{\"b\",)", R"(\\)", R"(\\\"],)",      "{[,",
                         R"(\u005d,)",     "",      R"(x},{\"id\":)", R"(} , {)"};
  for (int i = 0; i < 12; ++i) {
    if (i) json += i % 2 ? " , " : ",";
    json += std::string(R"({"id":")") + kId + R"(","kind":"text","createdAt":)" +
            std::to_string(800000000 - i) +
            R"(,"extra":[{"x":[1,2,"],"]},[],{"y":{}},{}],"text":")" + texts[i % std::size(texts)] +
            R"(","byteCount":)" + std::to_string(i) + "}";
  }
  return json + "\n] ";
}

// `text` with one byte taken out, put in or changed (kinds 0, 1, 2), at a random place, to one of
// the bytes that matter to a cut between records; any other kind leaves it as it is.
std::string damaged(std::string text, int kind, std::mt19937_64& random) {
  const char inserts[] = {',', '[', ']', '{', '}', '"', '\\', ' ', '1', 0x1F, '\xC3'};
  const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
  switch (kind) {
    case 0:
      text.erase(at, 1);
      break;
    case 1:
      text.insert(at, 1, inserts[random() % std::size(inserts)]);
      break;
    case 2:
      text[at] = inserts[random() % std::size(inserts)];
      break;
    default:
      break;
  }
  return text;
}

TEST(ClipItemCodingRoundTripTest, ReadingInRunsJudgesEveryTextAsReadingWhole) {
  const std::string base = trickyIndex();
  const auto whole = decodeClipItemsInRuns(base, std::numeric_limits<std::size_t>::max());
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 12u);
  std::mt19937_64 random(99);
  int readable = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string text = damaged(base, i % 3, random);
    const std::size_t runBytes = std::uniform_int_distribution<std::size_t>(1, 400)(random);
    const auto inRuns = decodeClipItemsInRuns(text, runBytes);
    const auto reference = decodeClipItemsInRuns(text, std::numeric_limits<std::size_t>::max());
    ASSERT_EQ(inRuns.has_value(), reference.has_value()) << "runs of " << runBytes << ": " << text;
    if (inRuns) {
      EXPECT_EQ(*inRuns, *reference) << text;
      ++readable;
    }
  }
  // Enough of the changes keep the index readable for the comparison to mean something.
  EXPECT_GT(readable, 600);
}

// Decoded as a streamed read gives it: pieces of 1 to `mostPiece` bytes, runs of `runBytes`.
std::optional<std::vector<ClipItem>> decodeStreamed(const std::string& text, std::size_t runBytes,
                                                    std::size_t mostPiece,
                                                    std::mt19937_64& random) {
  std::size_t at = 0;
  const ByteSource source = [&](char* into, std::size_t room) -> std::optional<std::size_t> {
    const std::size_t piece = std::min(
        {room, text.size() - at, std::uniform_int_distribution<std::size_t>(1, mostPiece)(random)});
    std::copy_n(text.data() + at, piece, into);
    at += piece;
    return piece;
  };
  std::vector<ClipItem> items;
  const bool decoded = forEachClipItemStreamed(
      source,
      [&](const ClipItem& item) {
        items.push_back(item);
        return true;
      },
      runBytes);
  if (!decoded) return std::nullopt;
  return items;
}

TEST(ClipItemCodingRoundTripTest, ReadingStreamedJudgesEveryTextAsReadingWhole) {
  const std::string base = trickyIndex();
  std::mt19937_64 random(17);
  int readable = 0;
  for (int i = 0; i < 6000; ++i) {
    // One in four unchanged, read in other pieces and runs.
    const std::string text = damaged(base, i % 4, random);
    const std::size_t runBytes = std::uniform_int_distribution<std::size_t>(1, 400)(random);
    const std::size_t mostPiece = std::uniform_int_distribution<std::size_t>(1, 300)(random);
    const auto streamed = decodeStreamed(text, runBytes, mostPiece, random);
    const auto reference = decodeClipItemsInRuns(text, std::numeric_limits<std::size_t>::max());
    ASSERT_EQ(streamed.has_value(), reference.has_value())
        << "runs of " << runBytes << ", pieces up to " << mostPiece << ": " << text;
    if (streamed) {
      EXPECT_EQ(*streamed, *reference) << text;
      ++readable;
    }
  }
  EXPECT_GT(readable, 1500);
  // The shapes only a whole text shows: nothing, white space, an empty array, what follows it.
  const std::pair<std::string, bool> whole[] = {
      {"", false},       {"  \n", false}, {"[]", true},   {" [ ] \n", true}, {"[", false},
      {"[,]", false},    {"[] x", false},  {"x[]", false}, {"[]]", false},     {"[[]]", false},
  };
  for (const auto& [text, readsWhole] : whole) {
    EXPECT_EQ(decodeStreamed(text, 4, 2, random).has_value(), readsWhole) << "'" << text << "'";
  }
}

TEST(ClipItemCodingRoundTripTest, LargeIndexesReadInRunsLikeSmallOnes) {
  // Over a megabyte, so the real run size applies.
  std::mt19937_64 random(5);
  std::vector<ClipItem> items;
  std::size_t bytes = 0;
  while (bytes < (std::size_t{5} << 19)) {
    items.push_back(randomClip(random));
    items.back().createdAt = Date{static_cast<double>(1000000 - items.size())};
    bytes += encodeClipItem(items.back())->size();
  }
  const auto json = encodeClipItems(items);
  ASSERT_TRUE(json);
  const auto decoded = decodeClipItems(*json);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, items);
  // One bad record near the end, or a stray comma, still fails the whole index.
  std::string bad = *json;
  bad.replace(bad.rfind("\"kind\":\"text\""), 13, "\"kind\":\"tekst\"");
  EXPECT_FALSE(decodeClipItems(bad));
  std::string strayComma = *json;
  strayComma.insert(strayComma.find(",{", strayComma.size() / 2), ",");
  EXPECT_FALSE(decodeClipItems(strayComma));
  EXPECT_FALSE(decodeClipItems(json->substr(0, json->size() - 1) + ",]"));

  // Streamed in the pieces a file gives, with the real run size: the same records, the same
  // refusals.
  const auto streamed = decodeStreamed(*json, kIndexRunBytes, 256 * 1024, random);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(*streamed, items);
  for (const std::string& damaged : {bad, strayComma, json->substr(0, json->size() - 1) + ",]",
                                     json->substr(0, json->size() / 2)}) {
    EXPECT_FALSE(decodeStreamed(damaged, kIndexRunBytes, 256 * 1024, random));
  }
}

// Records that read as a written one does but are not in written form, each one change away.
// An insertion must write every one of them anew, never copy it.
const std::pair<std::string, std::string> kNotWritten[] = {
    {R"("id":"0F8FAD5B)", R"("id":"0f8fad5b)"},
    {R"("kind":"text")", R"("kind" :"text")"},
    {R"({"id")", R"({ "id")"},
    {R"("createdAt":819127756.25)", R"("createdAt":819127756.250)"},
    {R"("createdAt":819127756.25)", R"("createdAt":8.1912775625e8)"},
    {R"("createdAt":819127756.25)", R"("createdAt":819127756.25,"extra":1)"},
    {R"("byteCount":7})", R"("byteCount":7,"sourceApp":null})"},
    {R"("text":"a/b)", R"("text":"a\/b)"},
    {R"("text":"a/b)", R"("text":"\u0061/b)"},
    {R"("text":"a/b)", R"("text":"a/b\u001f)"},
    {R"("text":"a/b)", R"("text":"a/b\u000A)"},
    {R"("text":"a/b)", R"("text":"a/b\u0022)"},
    {R"("text":"a/b)", R"("text":"a/b\u00e9)"},
    {R"(,"text":"a/b")", R"(,"typeIdentifier":"t","text":"a/b")"},
};

// An index of `count` records in written form, newest first with ties, each with a text of
// `textBytes` or so.
std::vector<ClipItem> writtenClips(std::size_t count, std::size_t textBytes,
                                   std::mt19937_64& random) {
  std::vector<ClipItem> items;
  for (std::size_t i = 0; i < count; ++i) {
    ClipItem& item = items.emplace_back(randomClip(random));
    item.id = platform::UUIDSource::system().next();
    item.kind = kAllClipKinds[i % kAllClipKinds.size()];
    item.createdAt = Date{819127756.25 - static_cast<double>(i / 3)};
    item.text = std::string(textBytes, 'x') + std::to_string(i);
    item.byteCount = static_cast<std::int64_t>(i % 2 ? i : -i);
  }
  return items;
}

TEST(ClipItemCodingRoundTripTest, AnInsertionCopiesWrittenRecordsAndWritesTheOthersAnew) {
  std::mt19937_64 random(2026);
  ClipItem front;
  front.id = platform::UUIDSource::system().next();
  front.createdAt = Date{819127756.25};
  front.text = "front";
  const std::string base = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"text",)"
                           R"("createdAt":819127756.25,"text":"a/b","byteCount":7})";
  ASSERT_TRUE(matchWrittenRecord(base));
  // Over several of an insertion's runs, so records in neither form meet at run boundaries.
  const std::vector<ClipItem> clips = writtenClips(3000, 300, random);
  const std::string written = *encodeClipItems(clips);
  ASSERT_GT(written.size(), 3 * kIndexRunBytes);
  for (const auto& [from, to] : kNotWritten) {
    std::string record = base;
    ASSERT_NE(record.find(from), std::string::npos) << from;
    record.replace(record.find(from), from.size(), to);
    EXPECT_FALSE(matchWrittenRecord(record)) << record;
    ASSERT_TRUE(decodeClipItem(record)) << record;
    // Alone, first, last, and among written records in the middle of a run and at its end.
    const std::size_t cut = written.find(",{", written.size() / 2);
    const std::size_t atRunEnd = written.find(",{", kIndexRunBytes - 200);
    for (const std::string& index :
         {"[" + record + "]", "[" + record + "," + written.substr(1),
          written.substr(0, written.size() - 1) + "," + record + "]",
          written.substr(0, cut) + "," + record + written.substr(cut),
          written.substr(0, atRunEnd) + "," + record + written.substr(atRunEnd)}) {
      std::vector<ClipItem> expected{front};
      const auto decoded = decodeClipItems(index);
      ASSERT_TRUE(decoded);
      expected.insert(expected.end(), decoded->begin(), decoded->end());
      const auto rewritten = prependClipItem(front, index);
      ASSERT_TRUE(rewritten) << to;
      ASSERT_EQ(*rewritten, *encodeClipItems(expected)) << to;
    }
  }
}

TEST(ClipItemCodingRoundTripTest, AnInsertionRefusesDamageInsideWrittenRecords) {
  std::mt19937_64 random(7);
  ClipItem front;
  front.text = "front";
  const std::string written = *encodeClipItems(writtenClips(3000, 300, random));
  const std::size_t text = written.find(R"("text":")", written.size() / 3) + 8;
  // Each keeps the record's written shape, so only the check of its bytes can refuse it.
  const std::pair<const char*, std::string> damage[] = {
      {"a byte that is not UTF-8", "\xFF"},
      {"a lone continuation byte", "\x80"},
      {"a raw control character", "\x01"},
      {"a raw line break", "\n"},
  };
  for (const auto& [what, bytes] : damage) {
    std::string index = written;
    index.insert(text, bytes);
    EXPECT_FALSE(decodeClipItems(index)) << what;
    EXPECT_FALSE(prependClipItem(front, index)) << what;
  }
}

TEST(ClipItemCodingRoundTripTest, AnInsertionOffersTheOldRecordsInFileOrder) {
  std::mt19937_64 random(11);
  std::vector<ClipItem> clips = writtenClips(4000, 120, random);
  // Out of order and full of ties, so the sixty newest are scattered through the runs.
  for (ClipItem& clip : clips) clip.createdAt = Date{static_cast<double>(random() % 300)};
  std::string index = *encodeClipItems(clips);
  // One record not in written form, so both ways of reading meet in one index.
  const std::size_t unknown = index.find(R"(,"byteCount")", index.size() / 2);
  index.insert(unknown, R"(,"extra":[1])");
  std::size_t at = 0;
  NewestClips newest(60);
  ASSERT_TRUE(prependClipItemStreamed(
      clips.front(),
      [&](char* into, std::size_t room) -> std::optional<std::size_t> {
        const std::size_t piece = std::min(room, index.size() - at);
        std::copy_n(index.data() + at, piece, into);
        at += piece;
        return piece;
      },
      [](std::string_view) { return true; }, newest));
  std::vector<ClipItem> sorted = clips;
  std::stable_sort(sorted.begin(), sorted.end(), [](const ClipItem& a, const ClipItem& b) {
    return a.createdAt.sinceReferenceDate > b.createdAt.sinceReferenceDate;
  });
  sorted.resize(60);
  EXPECT_EQ(std::move(newest).take(), sorted);
}

}  // namespace
}  // namespace store
