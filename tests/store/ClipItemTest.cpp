#include "store/ClipItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace store {
namespace {

ClipItem clip(ClipKind kind, std::optional<std::string> text) {
  ClipItem item;
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

TEST(ClipItemTest, DisplayTitleByKind) {
  ClipItem namedFile = clip(ClipKind::file, std::nullopt);
  namedFile.originalFileName = "Raport.pdf";
  // Text is shown untrimmed, and an absent one gives an empty title. An image ignores its text,
  // and a file without an original name falls back to a fixed word.
  const std::pair<ClipItem, std::string> cases[] = {
      {clip(ClipKind::text, "  două rânduri\n  "), "  două rânduri\n  "},
      {clip(ClipKind::link, "https://exemplu.ro"), "https://exemplu.ro"},
      {clip(ClipKind::text, std::nullopt), ""},
      {clip(ClipKind::image, "ignored"), "Imagine"},
      {clip(ClipKind::video, std::nullopt), "Video"},
      {namedFile, "Raport.pdf"},
      {clip(ClipKind::file, std::nullopt), "Fișier"},
  };
  for (const auto& [item, title] : cases) EXPECT_EQ(item.displayTitle(), title);
}

TEST(ClipItemTest, LooksLikeCode) {
  const std::pair<const char*, bool> cases[] = {
      {"123456", true},
      {" 12 34 ", true},
      {"1234\n", true},
      {"----1234", true},
      {"\t\u00A0 98-76 \u2028", true},  // trimmed: tab, no-break space (Zs), line separator
      {"123", false},
      {"1234567890", false},
      {"12-3", false},
      {"12a456", false},
      {"12.345", false},
      {"\u0661\u0662\u0663\u0664", false},  // Arabic-Indic digits are numeric but not allowed
      {"１２３４", false},                     // full-width digits likewise
      {"12\u00A034 56", false},             // a no-break space inside is not one of the twelve
      {"", false},
      {"    ", false},
      {"123456789", true},
      {"1 2 3 4 5", true},
      {"1 2 3 4 5 ", true},
      {"1 2 3 4 5 6", false},  // nine characters, the last in; ten, the first out
      {"1234\t5678", false},   // a tab inside is not one of the twelve
      {"1234 \n 5", false},
      {"\n\n  -1234-  \n", true},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(clip(ClipKind::text, text).looksLikeCode(), expected) << '"' << text << '"';
  }
  // The test needs all of a long text only where it is white space: the code and what ends it.
  const std::string spaces(1'000'000, ' ');
  const std::pair<std::string, bool> long_cases[] = {
      {"482913" + spaces, true},
      {spaces + "482913" + spaces + "\n", true},
      {"482913" + spaces + "x", false},
      {std::string(1'000'000, '1'), false},
      {std::string(1'000'000, 'a'), false},
  };
  for (const auto& [text, expected] : long_cases) {
    EXPECT_EQ(clip(ClipKind::text, text).looksLikeCode(), expected) << text.size();
  }
  EXPECT_FALSE(clip(ClipKind::link, "123456").looksLikeCode());
  EXPECT_FALSE(clip(ClipKind::text, std::nullopt).looksLikeCode());
}

TEST(ClipItemTest, EqualityComparesEveryFieldAndTextsByCanonicalEquivalence) {
  ClipItem a = clip(ClipKind::text, "s\u0326");  // s + combining comma below
  a.id = *platform::UUID::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");
  a.createdAt = platform::Date{3.25};
  a.byteCount = 3;
  ClipItem b = a;
  // byteCount stays 3 although this spelling takes 2 bytes, so the two clips differ only in how
  // the text is encoded.
  b.text = "\u0219";  // precomposed ș
  EXPECT_EQ(a, b);

  // Two changes are as small as they can be: createdAt moves to the very next double, which rules
  // out any tolerance, and payloadFileName goes from absent to empty.
  const std::vector<std::function<void(ClipItem&)>> changes = {
      [](ClipItem& c) { c.id = platform::UUID(); },
      [](ClipItem& c) { c.kind = ClipKind::link; },
      [](ClipItem& c) { c.createdAt = platform::Date{std::nextafter(3.25, 4.0)}; },
      [](ClipItem& c) { c.sourceApp = "Note"; },
      [](ClipItem& c) { c.text.reset(); },
      [](ClipItem& c) { c.text = "s"; },
      [](ClipItem& c) { c.payloadFileName = ""; },
      [](ClipItem& c) { c.thumbnailFileName = "t"; },
      [](ClipItem& c) { c.originalFileName = "o"; },
      [](ClipItem& c) { c.typeIdentifier = "public.png"; },
      [](ClipItem& c) { c.byteCount = 4; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A fresh copy each time keeps changes from piling up, so a field left out of the comparison
    // cannot hide behind an earlier one.
    ClipItem changed = a;
    changes[i](changed);
    EXPECT_NE(a, changed) << "change " << i;
  }
}

}  // namespace
}  // namespace store
