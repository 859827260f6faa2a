#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "device/serve/ClipSearch.h"
#include "platform/foundation/UnicodeText.h"
#include "store/ClipItemCoding.h"
#include "store/RecordLetters.h"

namespace device {
namespace {

// The panel's search before ASCII texts were searched in place: both sides through the full
// Unicode upper-casing, then a search of the bytes.
bool foundTheLongWay(const store::ClipItem& item, std::string_view query) {
  const std::string folded = platform::UnicodeText::uppercased(query);
  if (folded.empty()) return true;
  const auto holds = [&](const std::string& text) {
    return platform::UnicodeText::uppercased(text).find(folded) != std::string::npos;
  };
  return holds(item.displayTitle()) || (item.text && holds(*item.text));
}

store::ClipItem clip(store::ClipKind kind, std::optional<std::string> text,
                     std::optional<std::string> originalFileName = std::nullopt) {
  store::ClipItem item;
  item.kind = kind;
  item.text = std::move(text);
  item.originalFileName = std::move(originalFileName);
  return item;
}

TEST(ClipSearchTest, FindsWhatTheFullUpperCasingFindsInEveryKindOfText) {
  using store::ClipKind;
  const store::ClipItem clips[] = {
      clip(ClipKind::text, "Meeting notes: the draft is ready"),
      clip(ClipKind::text, "Bună ziua, mâine la ora șase"),
      clip(ClipKind::text, "Straße"),
      clip(ClipKind::text, "ﬁle"),
      clip(ClipKind::text, "istanbul İzmir"),
      clip(ClipKind::text, "ab"),
      clip(ClipKind::text, ""),
      clip(ClipKind::text, std::nullopt),
      clip(ClipKind::link, "https://exemplu.ro/Articole?utm=1"),
      clip(ClipKind::image, std::nullopt),
      clip(ClipKind::file, std::nullopt, "Raport.PDF"),
      clip(ClipKind::file, std::nullopt),
      clip(ClipKind::video, "a video's text"),
  };
  const char* queries[] = {"",     "meeting",    "MEETING", "draft is", "ready!", "ș",
                           "ȘASE", "bună",       "ss",      "STRASSE",  "fi",     "FILE",
                           "i̇",    "İZMİR",      "izmir",   "abc",      "b",      "imag",
                           "nE",   "raport.pdf", "fiș",     "video",    "TEXT",   "exemplu.ro/art",
                           "\xff"};
  for (const store::ClipItem& item : clips) {
    for (const char* query : queries) {
      EXPECT_EQ(ClipSearch(query).matches(item), foundTheLongWay(item, query))
          << "query '" << query << "' in " << item.displayTitle() << " / "
          << item.text.value_or("<none>");
    }
  }
}

TEST(ClipSearchTest, AnAsciiTextIsSearchedAtEveryPlaceToItsLastByte) {
  const struct {
    const char* text;
    const char* folded;
    bool holds;
  } cases[] = {
      {"abc", "ABC", true},  {"xabc", "ABC", true},
      {"abcx", "ABC", true}, {"ab", "ABC", false},
      {"aab", "AB", true},   {"abab", "BAB", true},
      {"a", "", true},       {"", "", true},
      {"", "A", false},      {"abc", "AB\xC3\x9F", false},
      {"A-Z", "-Z", true},   {"a_c", "A_C", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClipSearch::asciiHoldsFolded(c.text, c.folded), c.holds)
        << c.text << " / " << c.folded;
  }
  EXPECT_EQ(ClipSearch::asciiHoldsFolded("ş", "S"), std::nullopt);
}

// A character's upper case in the root locale does not depend on its neighbours, so a text is
// upper-cased a character at a time: the same bytes as the whole text mapped at once, for every
// character there is, beside letters, a combining dot above, a final sigma's context.
TEST(ClipSearchTest, UpperCasingACharacterAtATimeIsTheWholeMapping) {
  const ClipSearch search("x");
  std::string text;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    text.clear();
    text += "i";
    std::uint8_t bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
    text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    text +=
        "\xCF\x83 \xCC\x87"
        "a";  // σ, a space, a combining dot above, a
    const std::string whole = platform::UnicodeText::uppercased(text);
    if (search.upperCased(text) != whole) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
      break;
    }
  }
  // Not UTF-8: as the whole mapping reads it.
  EXPECT_EQ(search.upperCased("a\xFF"
                              "b\xC3"),
            platform::UnicodeText::uppercased("a\xFF"
                                              "b\xC3"));
  EXPECT_EQ(search.upperCased(""), "");
}

using Sifted = store::ClipboardStore::Sifted;

// The record as another writer might have put it: white space between the tokens and every 'd' and
// 'D' of a string escaped as \u00XX, which the index's readers decode the same.
std::string foreignForm(const std::string& written) {
  std::string out;
  bool inString = false;
  for (std::size_t at = 0; at < written.size(); ++at) {
    const char c = written[at];
    if (inString && c == '\\') {
      out += c;
      out += written[++at];
      continue;
    }
    if (c == '"') inString = !inString;
    if (inString && (c == 'd' || c == 'D')) {
      out += c == 'd' ? "\\u0064" : "\\u0044";
    } else {
      out += c;
    }
    if (!inString && (c == ',' || c == ':')) out += ' ';
  }
  return out;
}

// The sieve may send any record through to be decoded, but never turns away a clip the search
// finds, and is sure only of clips it finds: for texts where the query stands as it is, where an
// escape or another field only looks like it, where a character upper-cases into it, and for the
// kinds whose fixed titles hold a query.
TEST(ClipSearchTest, TheSieveNeverTurnsAwayAClipTheSearchFindsNorIsSureOfOneItDoesNot) {
  using store::ClipKind;
  std::vector<store::ClipItem> clips = {
      clip(ClipKind::text, "Meeting notes: the draft is ready"),
      clip(ClipKind::text, "Bună ziua, mâine la ora șase\nîntâlnire"),
      clip(ClipKind::text, "Straße"),
      clip(ClipKind::text, "ﬁle"),
      clip(ClipKind::text, "ẖello"),
      clip(ClipKind::text, "a\nraft"),
      clip(ClipKind::text, "back\\draft"),
      clip(ClipKind::text, "say \"draft\""),
      clip(ClipKind::text, "path/to/draft"),
      clip(ClipKind::text, "\x01" "23 and \x1f" "ab"),
      clip(ClipKind::text, std::nullopt),
      clip(ClipKind::link, "https://exemplu.ro/Articole?utm=1"),
      clip(ClipKind::image, std::nullopt),
      clip(ClipKind::file, std::nullopt, "Raport.PDF"),
      clip(ClipKind::file, std::nullopt),
      clip(ClipKind::video, "a video's text"),
  };
  // Found only in a field the search does not read.
  clips.push_back(clip(ClipKind::text, "nothing here"));
  clips.back().sourceApp = "com.draft.app";
  const char* queries[] = {"draft", "DRAFT",    "nraft", "ss",    "strasse", "fi",
                           "file",  "ẖello",    "hello", "ȘASE",  "ÎNTÂLNIRE", "imag",
                           "vid",   "raport.p", "fiș",   "\"draft", "/draft", "utm=1",
                           "text",  "a",        "zzz",   "000123", "001FAB"};
  for (store::ClipItem& item : clips) {
    item.id = platform::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
    item.createdAt = platform::Date{700000000.5};
    const std::string written = store::encodeClipItem(item).value();
    const std::string foreign = foreignForm(written);
    ASSERT_EQ(store::decodeClipItem(foreign), item) << foreign;
    for (const char* query : queries) {
      const ClipSearch search(query);
      const bool found = search.matches(item);
      for (const auto& [record, writtenForm] :
           {std::pair{written, true}, std::pair{written, false}, std::pair{foreign, false}}) {
        const Sifted sifted =
            search.sift(record, writtenForm, store::RecordLetters::plain(record));
        if (found) {
          EXPECT_NE(sifted, Sifted::no) << "query '" << query << "' in " << record;
        } else {
          EXPECT_NE(sifted, Sifted::yes) << "query '" << query << "' in " << record;
        }
      }
    }
  }
  // Where it can tell, it does: most records are passed over or counted undecoded.
  const store::ClipItem& notes = clips.front();
  const std::string record = store::encodeClipItem(notes).value();
  EXPECT_EQ(ClipSearch("draft").sift(record, true, true), Sifted::yes);
  EXPECT_EQ(ClipSearch("draft").sift(record, false, true), Sifted::maybe);
  EXPECT_EQ(ClipSearch("draft").sift(record, true, false), Sifted::maybe);
  EXPECT_EQ(ClipSearch("nowhere").sift(record, true, true), Sifted::no);
  EXPECT_EQ(ClipSearch("nowhere").sift(record, true, false), Sifted::no);
  EXPECT_EQ(ClipSearch("ÎNTÂLNIRE").sieveRun(), "LNIRE");
  EXPECT_EQ(ClipSearch("imag").sieveRun(), "") << "every picture's title holds it";
}

// Every character whose upper case holds ASCII sends its record through, whatever the query made
// of that ASCII: the sieve's list of them is checked against the whole mapping here.
TEST(ClipSearchTest, EveryCharacterUpperCasedIntoAsciiSendsItsRecordThrough) {
  int checked = 0;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char bytes[4];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    const std::string character(bytes, static_cast<std::size_t>(length));
    const std::string upper = platform::UnicodeText::uppercased(character);
    if (std::none_of(upper.begin(), upper.end(),
                     [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
      continue;
    }
    store::ClipItem item = clip(store::ClipKind::text, "x" + character + "y");
    const std::string record = store::encodeClipItem(item).value();
    const ClipSearch search(upper);
    ASSERT_TRUE(search.matches(item));
    EXPECT_NE(search.sift(record, true), Sifted::no) << "U+" << std::hex << c;
    ++checked;
  }
  EXPECT_EQ(checked, 17);
}

}  // namespace
}  // namespace device
