/*
 * Pins down the JSON form of clips, as single records and as arrays: the exact bytes written, what
 * a reader forgives and what it refuses. Three builders make clips that share one id and differ in
 * which optional fields are set. The tests compare encoder output with literal JSON, send it back
 * through the decoder, or hand the decoder JSON built by hand. Failure shows as a result that
 * tests false, for an array as a whole.
 */
#include "store/ClipItemCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <bit>
#include <random>

namespace store {
namespace {

using platform::Date;
using platform::UUID;

// Upper case matters: ids are written that way, and the expected JSON is spelled around this
// constant.
constexpr const char* kId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// byteCount is the UTF-8 length, not the number of letters: "Bună" has four letters, but ă takes
// two bytes, so it gets 5. The text must not be null.
ClipItem textClip(const char* text, double createdAt = 1.5) {
  ClipItem item;
  item.id = *UUID::fromString(kId);
  item.kind = ClipKind::text;
  item.createdAt = Date{createdAt};
  item.text = text;
  item.byteCount = static_cast<std::int64_t>(std::string_view(text).size());
  return item;
}

ClipItem imageClip() {
  ClipItem item;
  item.id = *UUID::fromString(kId);
  item.kind = ClipKind::image;
  item.createdAt = Date{819127756.25};
  item.payloadFileName = std::string(kId) + ".png";
  item.thumbnailFileName = std::string(kId) + "_thumb.jpg";
  item.typeIdentifier = "public.png";
  item.byteCount = 48213;
  return item;
}

// Sets each optional field, so no key is left out of the record. The text holds characters that
// need escaping, and the -1 shows that a count is carried as given, not checked against the text.
ClipItem fullClip() {
  ClipItem item = imageClip();
  item.kind = ClipKind::file;
  item.sourceApp = "Notițe";
  item.text = "line \"one\"\n\ttab \\ slash /";
  item.originalFileName = "Raport.pdf";
  item.typeIdentifier = "com.adobe.pdf";
  item.byteCount = -1;
  return item;
}

TEST(ClipItemCodingTest, WritesCompactRecordsWithKeysInFieldOrder) {
  struct Case {
    ClipItem item;
    std::string json;
  };
  // Absent optionals leave no key at all, not a null. Letters outside ASCII and the slash are
  // written as they are; quotes, backslashes, newlines and tabs are escaped.
  const Case cases[] = {
      {textClip("Bună", 1.5),
       std::string(R"({"id":")") + kId + R"(","kind":"text","createdAt":1.5,"text":"Bună","byteCount":5})"},
      {imageClip(), std::string(R"({"id":")") + kId +
                        R"(","kind":"image","createdAt":819127756.25,"payloadFileName":")" + kId +
                        R"(.png","thumbnailFileName":")" + kId +
                        R"(_thumb.jpg","typeIdentifier":"public.png","byteCount":48213})"},
      {fullClip(), std::string(R"({"id":")") + kId +
                       R"(","kind":"file","createdAt":819127756.25,"sourceApp":"Notițe",)"
                       R"("text":"line \"one\"\n\ttab \\ slash /","payloadFileName":")" + kId +
                       R"(.png","thumbnailFileName":")" + kId +
                       R"(_thumb.jpg","originalFileName":"Raport.pdf",)"
                       R"("typeIdentifier":"com.adobe.pdf","byteCount":-1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeClipItem(c.item), c.json);
    EXPECT_EQ(encodeClipItems(std::vector<ClipItem>{c.item}), "[" + c.json + "]");
  }
  EXPECT_EQ(encodeClipItems({}), "[]");
}

TEST(ClipItemCodingTest, RecordsReadBackEqual) {
  const std::vector<ClipItem> items = {textClip("a"), imageClip(), fullClip(), textClip("")};
  const auto json = encodeClipItems(items);
  ASSERT_TRUE(json);
  const auto decoded = decodeClipItems(*json);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, items);
  // Absent optionals stay absent, not empty.
  EXPECT_FALSE((*decoded)[1].text);
  EXPECT_FALSE((*decoded)[0].sourceApp);
}

TEST(ClipItemCodingTest, CreatedAtReadsBackToTheSameDouble) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> moments(-1e9, 2e9);
  for (int i = 0; i < 2000; ++i) {
    // Four chosen values come first: 0.1 has no exact binary form, 1e-300 is tiny, -0.0 has a sign
    // to lose and 7.0 has no fraction. The vector is indexed only while i is below 4.
    const double t = i < 4 ? std::vector<double>{0.1, 1e-300, -0.0, 7.0}[i] : moments(random);
    const auto decoded = decodeClipItem(*encodeClipItem(textClip("x", t)));
    ASSERT_TRUE(decoded);
    // Bits are compared because -0.0 == 0.0 holds, so plain equality would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(decoded->createdAt.sinceReferenceDate),
              std::bit_cast<std::uint64_t>(t))
        << t;
  }
}

TEST(ClipItemCodingTest, RecordsThatCannotBeWrittenFailTheWrite) {
  // JSON has no number form for NaN or infinity.
  ClipItem notANumber = textClip("x", std::numeric_limits<double>::quiet_NaN());
  ClipItem infinite = textClip("x", std::numeric_limits<double>::infinity());
  ClipItem badText = textClip("x");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
  badText.text = std::string("\xC3\x28", 2);
  for (const auto& item : {notANumber, infinite, badText}) {
    EXPECT_FALSE(encodeClipItem(item));
    // The writable clip comes first, so an encoder that returned what it had so far would be
    // caught.
    EXPECT_FALSE(encodeClipItems(std::vector<ClipItem>{textClip("ok"), item}));
  }
}

TEST(ClipItemCodingTest, ReadingIsTolerant) {
  struct Case {
    const char* name;
    std::string json;
    ClipItem expected;
  };
  ClipItem lower = textClip("x");
  ClipItem integer = textClip("x", 819127756);
  const Case cases[] = {
      {"lower-case id",
       R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"text","createdAt":1.5,"text":"x","byteCount":1})",
       lower},
      {"integer createdAt",
       std::string(R"({"byteCount":1,"text":"x","createdAt":819127756,"kind":"text","id":")") + kId +
           "\"}",
       integer},
      {"whitespace, extra keys and nulls",
       std::string("{ \"id\" : \"") + kId +
           "\",\n \"kind\":\"text\", \"createdAt\":1.5e0, \"extra\":{\"deep\":[1,{\"a\":null}]},"
           " \"sourceApp\":null, \"payloadFileName\":null, \"text\":\"x\", \"byteCount\":1 }",
       lower},
      {"escaped solidus and unicode escapes",
       std::string(R"({"id":")") + kId +
           R"(","kind":"text","createdAt":1.5,"text":"a\/b \u0219","byteCount":1})",
       [] {
         ClipItem c = textClip("a/b ș");
         // textClip counted 6 bytes, four for "a/b " and two for ș; the JSON says 1, and the
         // decoder keeps the stated number instead of recounting.
         c.byteCount = 1;
         return c;
       }()},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeClipItems("[" + c.json + "]");
    ASSERT_TRUE(decoded) << c.name;
    ASSERT_EQ(decoded->size(), 1u) << c.name;
    EXPECT_EQ(decoded->front(), c.expected) << c.name;
  }
  // Written back, the lower-case id comes out in upper case.
  EXPECT_NE(encodeClipItem(*decodeClipItem(cases[0].json))->find(kId), std::string::npos);
}

TEST(ClipItemCodingTest, OneBadRecordFailsTheWholeArray) {
  const std::string good = std::string(R"({"id":")") + kId +
                           R"(","kind":"text","createdAt":1.5,"text":"x","byteCount":1})";
  auto with = [&](const std::string& key, const std::string& value) {
    // The good record with one key's value replaced (or removed when value is empty).
    std::string record = R"({"id":")" + std::string(kId) + R"(")";
    const std::pair<std::string, std::string> fields[] = {
        {"id", std::string("\"") + kId + "\""}, {"kind", "\"text\""}, {"createdAt", "1.5"},
        {"text", "\"x\""}, {"byteCount", "1"}};
    record = "{";
    bool first = true;
    for (const auto& [k, v] : fields) {
      // value is pasted in as raw JSON, so a string has to bring its own quotes.
      const std::string use = k == key ? value : v;
      if (use.empty()) continue;
      // The comma depends on what was already written, not on position, so removing id, the first
      // field, leaves no stray comma.
      if (!first) record += ",";
      record += "\"" + k + "\":" + use;
      first = false;
    }
    return record + "}";
  };
  // Null is refused for a required field, and an optional one still needs the right type.
  // 9223372036854775808 is one more than a signed 64-bit integer holds. The id without hyphens is
  // padded to 36 characters, the length of a proper one, so a length check alone would let it
  // through.
  const std::pair<const char*, std::string> failures[] = {
      {"unknown kind", with("kind", "\"audio\"")},
      {"kind wrong case", with("kind", "\"Text\"")},
      {"missing byteCount", with("byteCount", "")},
      {"null byteCount", with("byteCount", "null")},
      {"fractional byteCount", with("byteCount", "1.5")},
      {"byteCount as string", with("byteCount", "\"1\"")},
      {"byteCount too large", with("byteCount", "9223372036854775808")},
      {"missing id", with("id", "")},
      {"null id", with("id", "null")},
      {"id not a UUID", with("id", "\"0F8FAD5B-D9CB-469F-A165-70867728950\"")},
      {"id without hyphens", with("id", "\"0F8FAD5BD9CB469FA16570867728950E0000\"")},
      {"missing createdAt", with("createdAt", "")},
      {"createdAt as string", with("createdAt", "\"1.5\"")},
      {"missing kind", with("kind", "")},
      {"text as number", with("text", "5")},
      {"record not an object", "[1]"},
  };
  for (const auto& [name, bad] : failures) {
    EXPECT_FALSE(decodeClipItems("[" + good + "," + bad + "]")) << name;
  }
  // Cutting three characters takes off the final colon, 1 and brace, so the truncated document
  // stops right after the byteCount key. The 100000 nested brackets must end in a refusal, not an
  // exhausted stack.
  const std::pair<const char*, std::string> documents[] = {
      {"object at top level", good},
      {"truncated", "[" + good.substr(0, good.size() - 3)},
      {"trailing content", "[" + good + "] x"},
      {"two documents", "[][]"},
      {"empty", ""},
      {"invalid UTF-8", "[" + with("text", "\"\xC3\x28\"") + "]"},
      {"deep nesting", "[" + with("text", std::string(100000, '[') + std::string(100000, ']')) + "]"},
      {"null", "null"},
  };
  for (const auto& [name, doc] : documents) {
    EXPECT_FALSE(decodeClipItems(doc)) << name;
  }
  // The same id twice is accepted: the decoder does not ask for unique ids.
  EXPECT_TRUE(decodeClipItems("[" + good + "," + good + "]"));
  EXPECT_TRUE(decodeClipItems(" [ ] "));
}

}  // namespace
}  // namespace store
