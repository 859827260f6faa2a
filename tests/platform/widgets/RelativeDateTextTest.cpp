/*
 * Checks the Romanian wording of the distance between two moments, as the formatter returns it for
 * a date and an explicit now. A table covers the units in both directions, and separate tests
 * cover values that are not finite or are far too large.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "platform/widgets/RelativeDateText.h"

namespace platform {
namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// The stream operator lets a failing case be reported by its span in seconds.
struct RelativeCase {
  double secondsAgo;  // negative: in the future
  std::string expected;
  friend std::ostream& operator<<(std::ostream& out, const RelativeCase& c) {
    return out << c.secondsAgo << " s ago";
  }
};

class RelativeDateTextTest : public testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeDateTextTest, ReadsAsICUWordsIt) {
  const Date now{700'000'000};
  // A negative secondsAgo moves the date past now: -300 gives now + 300, worded "peste 5 min.".
  const Date date{now.sinceReferenceDate - GetParam().secondsAgo};
  EXPECT_EQ(RelativeDateText::format(date, now), GetParam().expected);
}

// Under a minute there is no number, in either direction. Above that the span is cut down, not
// rounded: 2 h 59 min is 10740 s, or 2.98 hours, and reads "acum 2 h".
INSTANTIATE_TEST_SUITE_P(
    Spans, RelativeDateTextTest,
    testing::Values(RelativeCase{0, "acum"}, RelativeCase{5, "acum"}, RelativeCase{59.9, "acum"},
                    RelativeCase{-20, "acum"}, RelativeCase{5 * kMinute, "acum 5 min."},
                    RelativeCase{2 * kHour, "acum 2 h"},
                    // Whole units only: the text changes when a unit has passed.
                    RelativeCase{2 * kHour + 59 * kMinute, "acum 2 h"},
                    RelativeCase{kDay, "acum 1 zi"}, RelativeCase{3 * kDay, "acum 3 zile"},
                    RelativeCase{14 * kDay, "acum 2 săpt."}, RelativeCase{62 * kDay, "acum 2 luni"},
                    RelativeCase{800 * kDay, "acum 2 ani"},
                    RelativeCase{-5 * kMinute, "peste 5 min."},
                    RelativeCase{-3 * kDay, "peste 3 zile"}));

// Either argument can spoil the span, so the last check has the infinity in now.
TEST(RelativeDateTextBoundsTest, AMomentThatIsNoNumberHasNoText) {
  const Date now{700'000'000};
  EXPECT_EQ(RelativeDateText::format(Date{std::numeric_limits<double>::quiet_NaN()}, now), "");
  EXPECT_EQ(RelativeDateText::format(Date{std::numeric_limits<double>::infinity()}, now), "");
  EXPECT_EQ(RelativeDateText::format(Date{0}, Date{-std::numeric_limits<double>::infinity()}), "");
}

TEST(RelativeDateTextBoundsTest, FarDatesStayInYears) {
  // The span in years is far beyond what a 64-bit integer holds, so only the words around the
  // number are checked.
  const std::string text = RelativeDateText::format(Date{-1e300}, Date{0});
  EXPECT_TRUE(text.starts_with("acum ")) << text;
  EXPECT_TRUE(text.ends_with(" ani")) << text;
}

}  // namespace
}  // namespace platform
