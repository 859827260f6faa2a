/*
 * Checks text measuring by comparing measurements with one another, so few expectations need a
 * fixed number that would depend on the fonts installed. The fixture turns text, point size,
 * limits and weight into one call on its own measurer, and the height of a single short line
 * serves as the unit in which wrapped and cut text is counted. Two parameterized suites build on
 * the same fixture: one compares pairs of asks, the other runs awkward Unicode through several
 * limits. The last test leaves the fixture aside and calls the shared measurer from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/drawing/TextMeasurer.h"

namespace platform {
namespace {

using Limits = TextMeasurer::Limits;

constexpr double kTolerance = 1e-6;
// Must stay long enough to wrap further at each of the widths 400, 200 and 100, and to need more
// than three lines at 100; the wrapping and line limit tests rely on both.
const std::string kParagraph =
    "The quick brown fox jumps over the lazy dog while the clipboard keeps every word safe";

class TextMeasurerTest : public ::testing::Test {
 protected:
  Size measure(const std::string& text, double size = 17, Limits limits = {},
               FontWeight weight = FontWeight::regular) const {
    return measurer_.measure(text, Font::systemFont(size, weight), limits);
  }
  double lineHeight(double size = 17) const { return measure("Hg", size).height; }

  // gtest builds a new fixture for each test, so sizes kept here by one test cannot answer
  // another.
  TextMeasurer measurer_;
};

// Sizes are kept between calls: asked again, in any order, past the bound of what is kept, each
// text, font and limit still measures as a measurer that never saw it measures it.
TEST_F(TextMeasurerTest, AskingAgainGivesWhatAFreshMeasurerGives) {
  struct Ask {
    std::string text;
    double size;
    Limits limits;
    FontWeight weight;
  };
  std::vector<Ask> asks;
  // Text, width, line limit and weight all repeat after 700 steps, but the size does not, since
  // 700 % 3 is 1. Asks 0, 700 and 1400 are all bold "clip 0" with one line and no width, at sizes
  // 11, 12 and 13, so an answer kept without regard to size would show up here.
  for (int i = 0; i < 1500; ++i) {
    asks.push_back({"clip " + std::to_string(i % 700), 11.0 + i % 3,
                    Limits{i % 2 ? 120.0 : 0.0, i % 5 == 0 ? 1 : 0},
                    i % 4 ? FontWeight::regular : FontWeight::bold});
  }
  // This ask and the next differ only in the line limit, so they must not share a kept size.
  asks.push_back({kParagraph, 17, Limits{80, 2}, FontWeight::regular});
  asks.push_back({kParagraph, 17, Limits{80, 0}, FontWeight::regular});
  asks.push_back({std::string(2000, 'w'), 13, Limits{}, FontWeight::regular});  // never kept
  std::vector<Size> first;
  for (const Ask& ask : asks) first.push_back(measure(ask.text, ask.size, ask.limits, ask.weight));
  TextMeasurer fresh;
  // Going backwards asks for the newest first and the oldest last. The index is unsigned, so it is
  // tested before it is decremented: the body sees size - 1 down to 0.
  for (std::size_t i = asks.size(); i-- > 0;) {
    const Ask& ask = asks[i];
    const Size again = measure(ask.text, ask.size, ask.limits, ask.weight);
    const Size expected =
        fresh.measure(ask.text, Font::systemFont(ask.size, ask.weight), ask.limits);
    // Compared exactly, without a tolerance: a kept size has to be the very value a new
    // measurement gives.
    EXPECT_EQ(again.width, expected.width) << ask.text;
    EXPECT_EQ(again.height, expected.height) << ask.text;
    EXPECT_EQ(first[i].width, expected.width) << ask.text;
  }
}

TEST_F(TextMeasurerTest, EmptyTextIsZeroByZero) {
  EXPECT_EQ(measure(""), (Size{0, 0}));
  EXPECT_EQ(measure("", 17, Limits{100, 2}), (Size{0, 0}));
  EXPECT_EQ(measurer_.measureLine("", Font::systemFont(40)), (Size{0, 0}));
}

// One pair of asks. Where only the weight differs, strictlyWider is false, because a font family
// may draw two weights with the same face and so measure them equal.
struct Growth {
  std::string name;
  std::string smallerText;
  double smallerSize;
  FontWeight smallerWeight;
  std::string largerText;
  double largerSize;
  FontWeight largerWeight;
  bool strictlyWider;
};

// gtest finds this through the namespace of Growth and prints the case's name instead of its raw
// bytes.
void PrintTo(const Growth& g, std::ostream* os) {
  *os << g.name;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TextGrowthTest : public TextMeasurerTest, public ::testing::WithParamInterface<Growth> {};

TEST_P(TextGrowthTest, LargerMeasuresWider) {
  const Growth& g = GetParam();
  const Size smaller = measure(g.smallerText, g.smallerSize, {}, g.smallerWeight);
  const Size larger = measure(g.largerText, g.largerSize, {}, g.largerWeight);
  if (g.strictlyWider) {
    EXPECT_LT(smaller.width, larger.width);
  } else {
    EXPECT_LE(smaller.width, larger.width);
  }
  EXPECT_LE(smaller.height, larger.height);
}

using W = FontWeight;
// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Monotonic, TextGrowthTest,
    ::testing::Values(
        Growth{"OneMoreLetter", "a", 17, W::regular, "ab", 17, W::regular, true},
        Growth{"MoreWords", "Hello", 17, W::regular, "Hello world", 17, W::regular, true},
        Growth{"Cyrillic", "при", 17, W::regular, "привет", 17, W::regular, true},
        Growth{"BiggerFont", "Hello", 12, W::regular, "Hello", 18, W::regular, true},
        Growth{"KeySizes", "W", 16, W::regular, "W", 21, W::regular, true},
        Growth{"BoldVsRegular", "Hello world", 17, W::regular, "Hello world", 17, W::bold, false},
        Growth{"SemiboldVsMedium", "RU", 15, W::medium, "RU", 15, W::semibold, false},
        Growth{"BlackVsHeavy", "space", 14, W::heavy, "space", 14, W::black, false},
        Growth{"LightVsRegular", "123", 15, W::light, "123", 15, W::regular, false}),
    [](const auto& testCase) { return testCase.param.name; });

TEST_F(TextMeasurerTest, BiggerFontIsTallerByItsScale) {
  // Line height follows the point size, so a key's title can be centred from the measure alone.
  EXPECT_NEAR(lineHeight(34) / lineHeight(17), 2.0, 0.05);
}

TEST_F(TextMeasurerTest, NarrowerWidthWrapsIntoMoreLines) {
  const double oneLine = measure(kParagraph).height;
  EXPECT_NEAR(oneLine, lineHeight(), kTolerance);
  // Starting from the single line makes even the widest limit, 400, have to wrap.
  double previousHeight = oneLine;
  for (double maxWidth : {400.0, 200.0, 100.0}) {
    const Size wrapped = measure(kParagraph, 17, Limits{maxWidth, 0});
    EXPECT_LE(wrapped.width, maxWidth + kTolerance) << maxWidth;
    EXPECT_GT(wrapped.height, previousHeight) << maxWidth;
    previousHeight = wrapped.height;
  }
}

TEST_F(TextMeasurerTest, WordLongerThanTheWidthBreaksBetweenLetters) {
  // With no space to break at, a word kept whole would stay one line high and far wider than 50.
  const Size wrapped = measure(std::string(200, 'm'), 17, Limits{50, 0});
  EXPECT_LE(wrapped.width, 50 + kTolerance);
  EXPECT_GT(wrapped.height, 2 * lineHeight());
}

TEST_F(TextMeasurerTest, LineLimitKeepsHeightToThatManyLines) {
  for (int maxLines : {1, 2, 3}) {
    const Size cut = measure(kParagraph, 17, Limits{100, maxLines});
    EXPECT_NEAR(cut.height, maxLines * lineHeight(), 0.5) << maxLines;
    EXPECT_LE(cut.width, 100 + kTolerance) << maxLines;
  }
  // A limit the text never reaches changes nothing.
  EXPECT_EQ(measure(kParagraph, 17, Limits{100, 1000}), measure(kParagraph, 17, Limits{100, 0}));
}

// The limit is for the whole text. Applied to each paragraph, a limit of 2 would leave all four
// one-line paragraphs standing.
TEST_F(TextMeasurerTest, LineLimitCountsLinesAcrossParagraphs) {
  const std::string lines = "one\ntwo\nthree\nfour";
  EXPECT_NEAR(measure(lines).height, 4 * lineHeight(), 0.5);
  EXPECT_NEAR(measure(lines, 17, Limits{0, 2}).height, 2 * lineHeight(), 0.5);
}

TEST_F(TextMeasurerTest, CutTextEndsInAnEllipsis) {
  // Without a width limit the cut line keeps all its words and gains the "…".
  const Size cut = measure("first\nsecond line", 17, Limits{0, 1});
  EXPECT_NEAR(cut.width, measure("first\u2026").width, kTolerance);
  EXPECT_EQ(measurer_.measureLine("first\nsecond line", Font::systemFont(17)), cut);

  // With one, the last line is filled up to the width and ends in the "…".
  EXPECT_NEAR(measure(kParagraph, 17, Limits{150, 1}).width, 150, kTolerance);
}

TEST_F(TextMeasurerTest, TextThatFitsIsNotCut) {
  EXPECT_EQ(measurer_.measureLine("space  RU", Font::systemFont(14)), measure("space  RU", 14));
}

TEST_F(TextMeasurerTest, MeaninglessLimitsLimitNothing) {
  const Size natural = measure(kParagraph);
  // NaN fails every ordinary comparison, and 1e12 is finite but far past what Pango's int units,
  // 1024 to a pixel, can hold.
  for (double maxWidth :
       {0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e12}) {
    EXPECT_EQ(measure(kParagraph, 17, Limits{maxWidth, -3}), natural) << maxWidth;
  }
}

TEST_F(TextMeasurerTest, OppositeDirectionsDoNotWidenToTheLimit) {
  // Pango aligns a right-to-left paragraph to the right edge; the text is no wider for it.
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";
  // Taking the right edge of the aligned Hebrew line for the width would give about 500 instead of
  // the wider of the two words.
  const Size mixed = measure("hello\n" + hebrew, 17, Limits{500, 0});
  EXPECT_NEAR(mixed.width, std::max(measure("hello").width, measure(hebrew).width), kTolerance);
  EXPECT_GT(mixed.height, lineHeight());
}

TEST_F(TextMeasurerTest, InvalidUtf8MeasuresAsItsReplacement) {
  // The literal is split because "\xffc" would read the c as another hex digit.
  EXPECT_EQ(measure("ab\xff"
                    "c"),
            measure("ab\ufffd"
                    "c"));
}

struct HostileCase {
  std::string name;
  std::string text;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileTextTest : public TextMeasurerTest,
                        public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTextTest, MeasuresToAFinitePositiveSize) {
  // The limits cover neither, each alone and both. At {1, 1} not even one letter fits, yet the
  // size must still be positive.
  for (Limits limits : {Limits{}, Limits{0, 1}, Limits{60, 0}, Limits{60, 2}, Limits{1, 1}}) {
    const Size size = measure(GetParam().text, 17, limits);
    EXPECT_TRUE(std::isfinite(size.width) && size.width > 0)
        << size.width << " at " << limits.maxWidth << "/" << limits.maxLines;
    EXPECT_TRUE(std::isfinite(size.height) && size.height > 0)
        << size.height << " at " << limits.maxWidth << "/" << limits.maxLines;
  }
}

// One letter carrying 400 marks, 801 bytes in UTF-8, with nowhere to break between letters.
std::string stackedMarks() {
  std::string text = "e";
  for (int i = 0; i < 200; ++i) text += "\u0301\u0316";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Unicode, HostileTextTest,
    ::testing::Values(
        HostileCase{"CombiningMarks", "Z\u0351\u036b\u0343a\u0352\u0302l\u0310g\u0308o\u0301"},
        HostileCase{"StackedMarks", stackedMarks()},
        HostileCase{"LeadingCombiningMark", "\u0301\u0308a"},
        HostileCase{"EmojiSequences",
                    "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1F7\U0001F1F4 "
                    "\U0001F44D\U0001F3FD"},
        HostileCase{"RightToLeft", "\u0645\u0631\u062d\u0628\u0627 \u05e9\u05dc\u05d5\u05dd"},
        HostileCase{"MixedDirections", "abc \u202e\u05d0\u05d1\u05d2 123\u202c def"},
        HostileCase{"InvalidUtf8", "\xff\xfe\xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80"},
        HostileCase{"EmbeddedNul", std::string("a\0b", 3)},
        HostileCase{"ControlsAndSeparators", "\t\x01\x1b a\u2028b\u2029c\r\nd\u0085e"},
        HostileCase{"Noncharacters", "\uffff\ufffe\U0010FFFF"},
        HostileCase{"ZeroWidthOnlyWithText", "x\u200b\u200c\u200d\u2060\ufeffy"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST_F(TextMeasurerTest, LineBreaksAloneHaveHeightButNoWidth) {
  // Two breaks separate three empty lines, so unlike empty text this has a height.
  const Size size = measure("\n\n");
  EXPECT_EQ(size.width, 0);
  EXPECT_NEAR(size.height, 3 * lineHeight(), 0.5);
}

TEST(TextMeasurerThreadsTest, SharedMeasurerGivesEveryThreadTheSameAnswer) {
  const Font font = Font::systemFont(18, FontWeight::medium);
  const Size expected = TextMeasurer::shared().measure(kParagraph, font, {120, 3});
  std::vector<Size> results(4);
  std::vector<std::thread> threads;
  // The vector has its full size before any thread starts, so each reference stays valid and each
  // thread writes only its own element. The joins must come before the results are read.
  for (Size& result : results) {
    threads.emplace_back([&result, &font] {
      for (int i = 0; i < 50; ++i)
        result = TextMeasurer::shared().measure(kParagraph, font, {120, 3});
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Size& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace platform
