#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "device/serve/ClipSearch.h"
#include "platform/foundation/UnicodeText.h"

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

}  // namespace
}  // namespace device
