/*
 * Checks how a colour resolves to components in the light and the dark appearance. A table of
 * factory functions, each paired with its two expected results, drives one parameterised test. The
 * tests after it cover fixed colours, equality, dynamic colours built from dynamic ones, and
 * clamping. Comparisons go through the types' own ==, with no tolerance added here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/ui/look/Color.h"

namespace platform {
namespace {

// Dividing by 255.0 keeps the fraction that integer division would drop: rgba8(255, 204, 0) gives
// {1, 0.8, 0, 1}. Alpha is already a fraction and passes through as it is.
ColorComponents rgba8(int red, int green, int blue, double alpha = 1.0) {
  return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

struct SemanticCase {
  std::string name;
  // A pointer to the factory, so the colour is made inside the test body and not while the table
  // is being registered.
  Color (*make)();
  ColorComponents light;
  ColorComponents dark;
};

// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails,
// instead of the struct's raw bytes.
void PrintTo(const SemanticCase& c, std::ostream* os) {
  *os << c.name;
}

class SemanticColorTest : public ::testing::TestWithParam<SemanticCase> {};

TEST_P(SemanticColorTest, ResolvesPerAppearance) {
  const SemanticCase& c = GetParam();
  const Color color = c.make();
  EXPECT_EQ(color.resolved(Appearance::light), c.light);
  EXPECT_EQ(color.resolved(Appearance::dark), c.dark);
  // Derived from the table: label differs between appearances and must be dynamic, while
  // systemGray has equal sides and must not be.
  EXPECT_EQ(color.isDynamic(), !(c.light == c.dark));
}

// The closing lambda makes each name a test suffix, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Colors, SemanticColorTest,
    ::testing::Values(
        SemanticCase{"systemBackground", &Color::systemBackground, {1, 1, 1, 1}, {0, 0, 0, 1}},
        SemanticCase{"secondarySystemBackground", &Color::secondarySystemBackground,
                     rgba8(242, 242, 247), rgba8(28, 28, 30)},
        SemanticCase{"label", &Color::label, {0, 0, 0, 1}, {1, 1, 1, 1}},
        SemanticCase{"secondaryLabel", &Color::secondaryLabel, rgba8(60, 60, 67, 0.6),
                     rgba8(235, 235, 245, 0.6)},
        SemanticCase{"tertiaryLabel", &Color::tertiaryLabel, rgba8(60, 60, 67, 0.3),
                     rgba8(235, 235, 245, 0.3)},
        SemanticCase{"systemYellow", &Color::systemYellow, rgba8(255, 204, 0), rgba8(255, 214, 10)},
        SemanticCase{"systemGray", &Color::systemGray, rgba8(142, 142, 147), rgba8(142, 142, 147)},
        SemanticCase{"darkGray",
                     &Color::darkGray,
                     {1.0 / 3, 1.0 / 3, 1.0 / 3, 1},
                     {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}},
        SemanticCase{"clear", &Color::clear, {0, 0, 0, 0}, {0, 0, 0, 0}},
        SemanticCase{"black", &Color::black, {0, 0, 0, 1}, {0, 0, 0, 1}},
        SemanticCase{"white", &Color::white, {1, 1, 1, 1}, {1, 1, 1, 1}}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ColorTest, FixedColourIsTheSameInBothAppearances) {
  const Color color(0.2, 0.4, 0.6, 0.8);
  EXPECT_FALSE(color.isDynamic());
  EXPECT_EQ(color.resolved(Appearance::light), (ColorComponents{0.2, 0.4, 0.6, 0.8}));
  EXPECT_EQ(color.resolved(Appearance::dark), color.resolved(Appearance::light));
  EXPECT_EQ(Color(), Color::clear());
}

TEST(ColorTest, EqualityComparesBothAppearances) {
  // Equality looks at what the colours resolve to, so a dynamic colour with two white sides equals
  // plain white.
  EXPECT_EQ(Color::dynamic(Color::white(), Color::white()), Color::white());
  EXPECT_EQ(Color::dynamic(Color::black(), Color::white()), Color::label());
  // label is black in light and white in dark, so it agrees with each fixed colour on one side
  // only, which is not enough.
  EXPECT_NE(Color::label(), Color::black());
  EXPECT_NE(Color::label(), Color::white());
  EXPECT_NE(Color(0, 0, 0, 0.5), Color(0, 0, 0, 0.6));
}

TEST(ColorTest, DynamicOfDynamicTakesEachSidesOwnAppearance) {
  const Color color = Color::dynamic(Color::label(), Color::systemYellow());
  EXPECT_EQ(color.resolved(Appearance::light), Color::label().resolved(Appearance::light));
  EXPECT_EQ(color.resolved(Appearance::dark), Color::systemYellow().resolved(Appearance::dark));
}

TEST(ColorTest, ComponentsOutsideTheUnitRangeAreClamped) {
  // NaN compares false with both bounds, so a plain range check can let it through; here it must
  // become 0, like the -1.
  EXPECT_EQ(Color(2, -1, NAN, 1.5).resolved(Appearance::light), (ColorComponents{1, 0, 0, 1}));
  EXPECT_EQ(Color::fromRGBA8(300, -4, 128, -0.5).resolved(Appearance::dark),
            (ColorComponents{1, 0, 128 / 255.0, 0}));
}

}  // namespace
}  // namespace platform
