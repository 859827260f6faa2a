/*
 * Runs formatUtc over a table in which a row gives a date, a pattern and either the expected text
 * or std::nullopt for a date or text it must refuse.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/UtcFormat.h"

namespace platform {
namespace {

TEST(UtcFormatTest, WritesTheWholeSecondAtOrBeforeTheDate) {
  struct Case {
    const char* name;
    Date date;
    const char* pattern;
    std::optional<std::string> text;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Holds no conversion, so only its length can cause the refusal. The table keeps just its
  // c_str() pointer, so the string must outlive the rows.
  const std::string longPattern(300, 'x');
  // Date{0} is midnight UTC on 1 January 2001. Fractions go down to the earlier second: -0.25
  // becomes -1, which prints 23:59:59 of the day before.
  const Case cases[] = {
      {"reference date", Date{0}, "%Y%m%dT%H%M%SZ", "20010101T000000Z"},
      {"fraction dropped", Date{0.999}, "%Y-%m-%d %H:%M:%S", "2001-01-01 00:00:00"},
      {"before the reference date", Date{-0.25}, "%Y-%m-%d %H:%M:%S", "2000-12-31 23:59:59"},
      {"before 1970, rounded down not toward zero", Date::fromUnixTime(-0.5), "%Y%m%dT%H%M%SZ",
       "19691231T235959Z"},
      {"a manual clock's start", Date{800000000.0}, "%Y%m%dT%H%M%SZ", "20260509T061320Z"},
      {"last second of year 9999", Date::fromUnixTime(253402300799.5), "%Y-%m-%d %H:%M:%S",
       "9999-12-31 23:59:59"},
      {"year 10000", Date::fromUnixTime(253402300800.0), "%Y", std::nullopt},
      {"before year 1", Date::fromUnixTime(-62135596800.5), "%Y", std::nullopt},
      {"not a number", Date{kNaN}, "%Y", std::nullopt},
      {"infinitely late", Date{kInfinity}, "%Y", std::nullopt},
      {"infinitely early", Date{-kInfinity}, "%Y", std::nullopt},
      {"empty pattern", Date{0}, "", ""},
      {"too long a text", Date{0}, longPattern.c_str(), std::nullopt},
  };
  // An empty text and std::nullopt compare unequal, so the empty pattern must succeed.
  for (const Case& c : cases) EXPECT_EQ(formatUtc(c.date, c.pattern), c.text) << c.name;
}

}  // namespace
}  // namespace platform
