/*
 * Runs a link detector over short texts and checks which link comes first, what range it covers
 * and what URL it yields. The tests of a suite share one detector built from the installed suffix
 * list; a table of texts goes through it, and separate tests probe the limits of the search range.
 * The remaining tests create detectors from other lists, to show that the list decides which bare
 * domains count and that creation can fail with an error naming the list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/UnicodeText.h"
#include "tests/support/TempDir.h"

namespace {

using platform::LinkDetector;
using platform::LinkMatch;

struct Expected {
  std::size_t location;
  std::size_t length;
  std::string url;
};

struct LinkCase {
  const char* name;
  std::string text;
  // Left empty when the text must yield no link at all.
  std::optional<Expected> match;
};

// Failures name the case and its text rather than dumping bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name << " \"" << c.text << "\"";
}

// The range is given in UTF-16 units, so text.size(), which counts UTF-8 bytes, would not do: an
// emoji of 4 bytes is 2 units long, and a range past the end throws.
std::optional<LinkMatch> firstMatchInWholeText(const LinkDetector& detector,
                                               const std::string& text) {
  return detector.firstMatch(text, 0, platform::UnicodeText::utf16Length(text));
}

// GoogleTest treats the table's tests and the TEST_F tests as two suites, so the detector is
// created and dropped once for each. TEST_F tests have no parameter and must not call GetParam.
class LinkDetectorTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    detector_ = LinkDetector::create(platform::FileSystem::real(),
                                     platform::Path(LinkDetector::kInstalledSuffixList), &error);
    ASSERT_TRUE(detector_.has_value()) << error;
  }
  static void TearDownTestSuite() { detector_.reset(); }
  // A failed SetUpTestSuite leaves the optional empty; this stops the test before detector()
  // dereferences it.
  void SetUp() override { ASSERT_TRUE(detector_.has_value()); }

  static const LinkDetector& detector() { return *detector_; }

 private:
  static inline std::optional<LinkDetector> detector_;
};

TEST_P(LinkDetectorTest, FindsTheFirstLinkWithItsRangeAndURL) {
  const LinkCase& c = GetParam();
  const auto match = firstMatchInWholeText(detector(), c.text);
  if (!c.match) {
    // The message may read match, which ought to be empty here: GoogleTest evaluates the streamed
    // values only when the expectation fails, and then match does hold a value.
    EXPECT_FALSE(match.has_value()) << "found [" << match->location << ", " << match->length << ") "
                                    << match->url.value_or("(no URL)");
    return;
  }
  // Fatal, because the checks below dereference match.
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->location, c.match->location);
  EXPECT_EQ(match->length, c.match->length);
  EXPECT_EQ(match->url, c.match->url);
}

// A bare domain needs a known suffix, while one with a scheme or www does not. Punctuation that
// ends a sentence stays outside the range, and a closing bracket belongs to the link only if its
// opening one does, so Foo_(bar) keeps its own and drops the outer one. 99999 is above the highest
// port, 65535, so that link ends before the colon. After an emoji and a space the location is 2 +
// 1 = 3; an ill-formed byte counts as one unit.
const LinkCase kCases[] = {
    // Schemes, with host, user, port, path, query and fragment.
    {"https", "https://example.com", Expected{0, 19, "https://example.com"}},
    {"scheme_in_capitals", "HTTP://Example.com/Path", Expected{0, 23, "http://Example.com/Path"}},
    {"ftp_with_path", "ftp://files.example.org/pub/file.tar.gz",
     Expected{0, 39, "ftp://files.example.org/pub/file.tar.gz"}},
    {"single_label_host_with_port", "http://localhost:8080/status",
     Expected{0, 28, "http://localhost:8080/status"}},
    {"ipv4_host", "http://192.168.0.1/admin", Expected{0, 24, "http://192.168.0.1/admin"}},
    {"every_url_part", "https://user:pw@example.com:8443/a/b?q=1&r=2#frag",
     Expected{0, 49, "https://user:pw@example.com:8443/a/b?q=1&r=2#frag"}},
    {"mailto", "mailto:someone@example.com?subject=Hi",
     Expected{0, 37, "mailto:someone@example.com?subject=Hi"}},
    {"tel", "tel:+40-721-000-000", Expected{0, 19, "tel:+40-721-000-000"}},
    {"ipv4_out_of_range", "http://999.1.1.1", std::nullopt},
    {"ipv4_without_scheme", "192.168.0.1", std::nullopt},
    {"unknown_scheme", "xhttp://example.com", std::nullopt},
    {"scheme_without_host", "http://", std::nullopt},

    // Hosts without a scheme.
    {"www", "www.example.com", Expected{0, 15, "http://www.example.com"}},
    {"www_needs_no_known_suffix", "WWW.Example.notasuffix",
     Expected{0, 22, "http://WWW.Example.notasuffix"}},
    {"bare_domain", "example.com", Expected{0, 11, "http://example.com"}},
    {"bare_domain_ro", "ceva.ro", Expected{0, 7, "http://ceva.ro"}},
    {"bare_domain_under_two_level_suffix", "a.b.co.uk", Expected{0, 9, "http://a.b.co.uk"}},
    {"private_suffix_is_a_site", "github.io", Expected{0, 9, "http://github.io"}},
    {"unknown_suffix", "example.notasuffix", std::nullopt},
    {"lone_suffix", "com", std::nullopt},
    {"lone_two_level_suffix", "co.uk", std::nullopt},
    {"domain_glued_to_a_word", "foo_bar.com", std::nullopt},
    {"abbreviation", "e.g. this", std::nullopt},
    {"port_and_path", "example.com:8080/path?x=1#top",
     Expected{0, 29, "http://example.com:8080/path?x=1#top"}},
    {"not_a_port", "example.com:99999", Expected{0, 11, "http://example.com"}},

    // E-mail addresses.
    {"email", "first.last+tag@example.co.uk",
     Expected{0, 28, "mailto:first.last+tag@example.co.uk"}},
    {"email_unknown_suffix", "someone@example.notasuffix", std::nullopt},
    {"email_doubled_dot", "first..last@example.com", std::nullopt},
    {"email_in_sentence", "Scrie la ana@exemplu.ro.", Expected{9, 14, "mailto:ana@exemplu.ro"}},

    // Where a link ends.
    {"trailing_full_stop", "See example.com.", Expected{4, 11, "http://example.com"}},
    {"trailing_exclamation", "Visit https://example.com/a?b=c!",
     Expected{6, 25, "https://example.com/a?b=c"}},
    {"straight_quotes", "\"https://example.com/x\"", Expected{1, 21, "https://example.com/x"}},
    {"curly_quotes", "\u2018example.com/path\u2019", Expected{1, 16, "http://example.com/path"}},
    {"trailing_dots", "example.com/page...", Expected{0, 16, "http://example.com/page"}},
    {"balanced_parentheses", "(see https://en.example.org/wiki/Foo_(bar))",
     Expected{5, 37, "https://en.example.org/wiki/Foo_(bar)"}},
    {"unbalanced_parenthesis", "(https://example.com/a)", Expected{1, 21, "https://example.com/a"}},
    {"unbalanced_square_bracket", "https://example.com/a]b",
     Expected{0, 21, "https://example.com/a"}},
    {"balanced_braces_and_squares", "https://example.com/{x}[y]",
     Expected{0, 26, "https://example.com/%7Bx%7D[y]"}},
    {"in_a_sentence", "Read https://example.com/docs now",
     Expected{5, 24, "https://example.com/docs"}},
    {"followed_by_a_space", "https://example.com ", Expected{0, 19, "https://example.com"}},
    {"two_lines", "https://a.example.com\nhttps://b.example.com",
     Expected{0, 21, "https://a.example.com"}},
    {"no_link", "no links here, just words.", std::nullopt},
    {"empty", "", std::nullopt},

    // Offsets count UTF-16 code units; names in other scripts.
    {"after_emoji", "\U0001F600 example.com", Expected{3, 11, "http://example.com"}},
    {"idn_after_cyrillic_and_emoji_sequence", "Привет \U0001F44B\U0001F3FD пример.рф",
     Expected{12, 9, "http://xn--e1afmkfd.xn--p1ai"}},
    {"non_ascii_path", "exemplu.ro/ș", Expected{0, 12, "http://exemplu.ro/%C8%99"}},
    {"idn_latin", "münchen.de", Expected{0, 10, "http://xn--mnchen-3ya.de"}},
    {"idn_mixing_kanji_and_katakana", "日本語ドメイン.jp",
     Expected{0, 10, "http://xn--eckwd4c7c5976acvb2w6i.jp"}},
    {"against_text_without_spaces", "请访问example.com。", Expected{3, 11, "http://example.com"}},
    {"after_ill_formed_utf8", "\xFF example.com", Expected{2, 11, "http://example.com"}},
};

// These names become parts of test names, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, LinkDetectorTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(LinkDetectorTest, LooksOnlyInsideTheGivenRange) {
  const std::string text = "see example.com and more.org";
  // Covers units 16 to 28, from "and" to the end of the text. The location of the match, 20, still
  // counts from the start of the text and not from the start of the range.
  const auto later = detector().firstMatch(text, 16, 12);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->location, 20u);
  EXPECT_EQ(later->length, 8u);
  // A link cut by the end of the range is not the link.
  EXPECT_FALSE(detector().firstMatch("example.com", 0, 7).has_value());
}

// A range may end exactly at the end of the text, and an empty one may start there; one unit
// further throws instead of reporting no link.
TEST_F(LinkDetectorTest, RejectsARangePastTheEndOfTheText) {
  const std::string emoji = "\U0001F600";  // two UTF-16 code units, four UTF-8 bytes
  EXPECT_NO_THROW(detector().firstMatch(emoji, 0, 2));
  EXPECT_NO_THROW(detector().firstMatch(emoji, 2, 0));
  EXPECT_THROW(detector().firstMatch(emoji, 0, 3), std::out_of_range);
  EXPECT_THROW(detector().firstMatch(emoji, 3, 0), std::out_of_range);
  // 1 plus the largest size_t wraps round to 0, so a bounds check that merely added the two would
  // accept this range.
  EXPECT_THROW(detector().firstMatch(emoji, 1, static_cast<std::size_t>(-1)), std::out_of_range);
}

// The suffix list decides which bare domains count, and a detector without one cannot be made.
class LinkDetectorListTest : public ::testing::Test {
 protected:
  platform::Path writeList(const std::string& contents) {
    const auto path = dir_.path() / "list.dat";
    // Not an ASSERT, which returns without a value and so cannot be used in a function that
    // returns a path.
    EXPECT_TRUE(platform::writeFile(platform::FileSystem::real(), path, contents));
    return path;
  }

  testing_support::TempDir dir_;
};

TEST_F(LinkDetectorListTest, BareDomainsFollowTheGivenList) {
  // Only "test" is a suffix in this list, so example.com, a link under the installed list, is none
  // here.
  const auto detector =
      LinkDetector::create(platform::FileSystem::real(), writeList("// test list\ntest\n"));
  ASSERT_TRUE(detector.has_value());
  const auto known = firstMatchInWholeText(*detector, "example.test");
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->url, "http://example.test");
  EXPECT_FALSE(firstMatchInWholeText(*detector, "example.com").has_value());
  // With a scheme the suffix does not matter.
  EXPECT_TRUE(firstMatchInWholeText(*detector, "https://example.com").has_value());
}

TEST_F(LinkDetectorListTest, CannotBeMadeWithoutAUsableList) {
  // Overrides readFile alone. It is paired with the installed list, from which the other fixture
  // creates its detector, so the failure can only come from the read.
  class UnreadableFileSystem : public platform::FileSystemWrapper {
   public:
    UnreadableFileSystem() : FileSystemWrapper(platform::FileSystem::real()) {}
    std::optional<std::string> readFile(const platform::Path&,
                                        const platform::ReadLimits&) override {
      return std::nullopt;
    }
  } unreadable;

  struct Failure {
    const char* what;
    // A reference, so that the call reaches the override above; a copy held as the base type would
    // lose it.
    platform::FileSystem& fs;
    platform::Path list;
  };
  const Failure failures[] = {
      {"unreadable", unreadable, platform::Path(LinkDetector::kInstalledSuffixList)},
      {"missing", platform::FileSystem::real(), dir_.path() / "missing.dat"},
      {"empty", platform::FileSystem::real(), writeList("")},
      {"only comments", platform::FileSystem::real(), writeList("// nothing here\n\n")},
  };
  for (const auto& failure : failures) {
    // New for each case, so a message left by the one before cannot satisfy the check below.
    std::string error;
    EXPECT_FALSE(LinkDetector::create(failure.fs, failure.list, &error).has_value())
        << failure.what;
    // Failing is not enough: the message has to contain the path, so that whoever reads it knows
    // which list was at fault.
    EXPECT_NE(error.find(failure.list.string()), std::string::npos)
        << failure.what << ": " << error;
  }
}

}  // namespace
