/*
 * Checks that a system font keeps its size and weight, refuses sizes that cannot be drawn, and
 * resolves to one family at every weight. The family check asks the shared TextMeasurer, so it
 * relies on the machine having a usable font.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/ui/drawing/TextMeasurer.h"
#include "platform/ui/look/Font.h"

namespace platform {
namespace {

TEST(FontTest, KeepsSizeAndWeight) {
  const Font font = Font::systemFont(15, FontWeight::semibold);
  EXPECT_EQ(font.pointSize(), 15);
  EXPECT_EQ(font.weight(), FontWeight::semibold);
  EXPECT_EQ(Font::systemFont(15).weight(), FontWeight::regular);
  EXPECT_EQ(font, Font::systemFont(15, FontWeight::semibold));
  EXPECT_NE(font, Font::systemFont(15, FontWeight::bold));
  EXPECT_NE(font, Font::systemFont(16, FontWeight::semibold));
}

TEST(FontTest, RejectsSizesThatCannotBeDrawn) {
  // NaN fails size <= 0 as well as size > 0, so a test for non-positive sizes alone would accept
  // it.
  for (double size : {0.0, -12.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(Font::systemFont(size), std::invalid_argument) << size;
  }
}

TEST(FontTest, ResolvesEveryWeightToOneInstalledFamily) {
  const std::string regular = TextMeasurer::shared().resolvedFamily(Font::systemFont(17));
  // Stops on an empty name, because the comparisons below could otherwise pass with empty names on
  // both sides.
  ASSERT_FALSE(regular.empty());
  for (FontWeight weight :
       {FontWeight::ultraLight, FontWeight::thin, FontWeight::light, FontWeight::medium,
        FontWeight::semibold, FontWeight::bold, FontWeight::heavy, FontWeight::black}) {
    EXPECT_EQ(TextMeasurer::shared().resolvedFamily(Font::systemFont(17, weight)), regular);
  }
}

}  // namespace
}  // namespace platform
