/*
 * Draws symbols to pixels and judges the result by its alpha channel, with no stored reference
 * images. The render helper looks a symbol up and draws it, and alphaAt, ink and inkRows turn the
 * pixels into numbers for comparing coverage. Some tests run once for each known name, others
 * check one property such as size, weight, tint or symmetry on a symbol that shows it well.
 * Lookups of unknown names and requests for undrawable sizes must give an empty optional.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/symbols/Symbol.h"

namespace platform {
namespace {

constexpr double kScale = 3;

// A missing symbol or image is recorded as a failure and an image of 0 by 0 pixels returned, since
// the fatal ASSERT macros cannot be used in a function that returns a value. Loops over such an
// image do nothing.
Image render(std::string_view name, SymbolConfiguration configuration,
             const Color& tint = Color::black(), Appearance appearance = Appearance::light,
             double scale = kScale) {
  std::optional<Symbol> symbol = Symbol::named(name);
  if (!symbol) {
    ADD_FAILURE() << "no symbol " << name;
    return *Image::fromPixels(0, 0, {});
  }
  std::optional<Image> image = symbol->image(configuration, tint, appearance, scale);
  if (!image) {
    ADD_FAILURE() << "no image for " << name;
    return *Image::fromPixels(0, 0, {});
  }
  return *image;
}

// Pixels are four bytes each, in rows without padding, with alpha last: in an image 60 wide, x =
// 2, y = 1 reads byte (60 + 2) * 4 + 3 = 251. Nothing checks the range, so x and y must lie inside
// the image.
std::uint8_t alphaAt(const Image& image, int x, int y) {
  return image.pixels()[(static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4 + 3];
}

// Total coverage, in pixels: a half-covered pixel counts a half.
double ink(const Image& image) {
  double total = 0;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) total += alphaAt(image, x, y) / 255.0;
  }
  return total;
}

// Keeps the coverage of each row apart, so that the upper and lower halves of a glyph can be
// compared.
std::vector<double> inkRows(const Image& image) {
  std::vector<double> rows(image.pixelHeight(), 0);
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) rows[y] += alphaAt(image, x, y) / 255.0;
  }
  return rows;
}

class EverySymbolTest : public ::testing::TestWithParam<std::string_view> {};

TEST_P(EverySymbolTest, DrawsSomeInkButDoesNotFillItsBox) {
  const Image image = render(GetParam(), {20, FontWeight::regular});
  // Counts pixels that are at least about half covered, so faint edges do not add up to a drawing.
  int solid = 0;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) solid += alphaAt(image, x, y) >= 128 ? 1 : 0;
  }
  const int area = image.pixelWidth() * image.pixelHeight();
  // A square symbol at 20 points and scale 3 has 3600 pixels, so more than 72 and fewer than 2700
  // must be solid. An empty image fails the first bound, a filled box the second.
  EXPECT_GT(solid, area / 50);
  EXPECT_LT(solid, area * 3 / 4);
  EXPECT_FALSE(image.isOpaque());
}

// Ink on the outermost pixels would mean the glyph was cut off at the image's edge.
TEST_P(EverySymbolTest, KeepsInkInsideTheImageAtTheHeaviestWeight) {
  // The heaviest weight has the thickest strokes and so comes closest to the edge.
  const Image image = render(GetParam(), {20, FontWeight::black});
  const int w = image.pixelWidth();
  const int h = image.pixelHeight();
  for (int x = 0; x < w; ++x) {
    ASSERT_EQ(alphaAt(image, x, 0), 0) << "top, x=" << x;
    ASSERT_EQ(alphaAt(image, x, h - 1), 0) << "bottom, x=" << x;
  }
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(alphaAt(image, 0, y), 0) << "left, y=" << y;
    ASSERT_EQ(alphaAt(image, w - 1, y), 0) << "right, y=" << y;
  }
}

TEST_P(EverySymbolTest, IsFoundUnderItsOwnName) {
  std::optional<Symbol> symbol = Symbol::named(GetParam());
  ASSERT_TRUE(symbol.has_value());
  EXPECT_EQ(symbol->name(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Symbols, EverySymbolTest, ::testing::ValuesIn(Symbol::knownNames()),
                         [](const auto& testCase) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "shift.fill" becomes "shift_fill". Two symbols that differ
                           // only in a dot and an underscore would collide.
                           std::string name(testCase.param);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST(SymbolTest, KnowsEveryNameTheProductDraws) {
  // The set drops duplicates, which is what the size comparison at the end relies on. Begin and
  // end come from separate calls, so both must refer to the same list.
  const std::set<std::string_view> known(Symbol::knownNames().begin(), Symbol::knownNames().end());
  for (std::string_view name :
       {"shift", "shift.fill", "capslock.fill", "delete.left.fill", "globe", "arrow.turn.down.left",
        "chevron.up", "chevron.down", "doc", "doc.text", "doc.on.clipboard", "photo", "video",
        "link", "key.fill"}) {
    EXPECT_TRUE(known.contains(name)) << name;
  }
  EXPECT_EQ(known.size(), Symbol::knownNames().size()) << "a name is listed twice";
}

TEST(SymbolTest, UnknownNamesGiveNone) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length: "shift\0" is six characters here, while read as a C
  // string it would end at the zero and match "shift".
  for (std::string_view name : {""sv, "shift.fil"sv, "SHIFT"sv, "shift "sv, " shift"sv,
                                "doc.text.fill"sv, "shift\0"sv, "../shift"sv}) {
    EXPECT_FALSE(Symbol::named(name).has_value()) << '"' << name << '"';
  }
}

struct SizeCase {
  std::string_view name;
  double pointSize;
  double scale;
  int pixelWidth;
  int pixelHeight;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside SizeCase;
// without it a failure would show the case as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name << " " << c.pointSize << "pt @" << c.scale << "x";
}

class SymbolSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SymbolSizeTest, PixelSizeIsPointsTimesScaleRounded) {
  const SizeCase& c = GetParam();
  const Image image = render(c.name, {c.pointSize, FontWeight::regular}, Color::black(),
                             Appearance::light, c.scale);
  EXPECT_EQ(image.pixelWidth(), c.pixelWidth);
  EXPECT_EQ(image.pixelHeight(), c.pixelHeight);
  EXPECT_EQ(image.scale(), c.scale);
  // Rounding moves the height by at most half a pixel, or 0.5 / scale points. At 16.5 points and
  // scale 3, 50 pixels are 16.667 points, off by exactly that limit, so the extra 1e-9 absorbs
  // floating-point error.
  EXPECT_NEAR(image.size().height, c.pointSize, 0.5 / c.scale + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SymbolSizeTest,
                         ::testing::Values(SizeCase{"globe", 17, 3, 51, 51},
                                           SizeCase{"globe", 17, 2, 34, 34},
                                           SizeCase{"globe", 16.5, 3, 50, 50},
                                           SizeCase{"globe", 16.4, 1, 16, 16},
                                           SizeCase{"globe", 10, 1.5, 15, 15},
                                           // The one wide symbol: 1.2 em across.
                                           SizeCase{"delete.left.fill", 20, 3, 72, 60},
                                           SizeCase{"delete.left.fill", 17, 2, 41, 34}));

TEST(SymbolTest, RefusesSizesAndScalesThatCannotBeDrawn) {
  const Symbol symbol = *Symbol::named("globe");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double pointSize;
    double scale;
  };
  // NaN compares false with everything, so a test for "zero or less" alone would let it through.
  // The last case would need 3,000,000 pixels a side, about 36 terabytes at four bytes each.
  for (const Case& c : {Case{0, 3}, Case{-17, 3}, Case{nan, 3}, Case{inf, 3}, Case{17, 0},
                        Case{17, -2}, Case{17, nan}, Case{17, inf}, Case{1e6, 3}}) {
    EXPECT_FALSE(
        symbol.image({c.pointSize, FontWeight::regular}, Color::black(), Appearance::light, c.scale)
            .has_value())
        << c.pointSize << "pt @" << c.scale << "x";
  }
}

TEST(SymbolTest, HeavierWeightsDrawThickerStrokes) {
  const FontWeight weights[] = {FontWeight::ultraLight, FontWeight::thin,   FontWeight::light,
                                FontWeight::regular,    FontWeight::medium, FontWeight::semibold,
                                FontWeight::bold,       FontWeight::heavy,  FontWeight::black};
  // Starting from zero, the lightest weight only has to draw something; each later one must exceed
  // the one before by more than 5 percent, so the array has to run from light to heavy.
  double previous = 0;
  for (FontWeight weight : weights) {
    const double current = ink(render("chevron.up", {20, weight}));
    EXPECT_GT(current, previous * 1.05) << "weight " << static_cast<int>(weight);
    previous = current;
  }
}

TEST(SymbolTest, FilledShiftHasMoreInkThanItsOutline) {
  const SymbolConfiguration configuration{20, FontWeight::regular};
  // Asks for half as much ink again, so that a slightly thicker outline would not pass as filled.
  EXPECT_GT(ink(render("shift.fill", configuration)), 1.5 * ink(render("shift", configuration)));
}

TEST(SymbolTest, InkTakesTheTintResolvedForTheAppearance) {
  const Color tint = Color::dynamic(Color::fromRGBA8(255, 59, 48), Color::fromRGBA8(10, 132, 255));
  struct Case {
    Appearance appearance;
    std::uint8_t red, green, blue;
  };
  for (const Case& c :
       {Case{Appearance::light, 255, 59, 48}, Case{Appearance::dark, 10, 132, 255}}) {
    const Image image = render("shift.fill", {30, FontWeight::regular}, tint, c.appearance);
    // The middle of the arrow's stem is fully covered.
    const int x = image.pixelWidth() / 2;
    // At 30 points and scale 3 the image is 90 pixels square, so the sample is taken at x = 45, y
    // = 63.
    const int y = image.pixelHeight() * 7 / 10;
    const auto pixel =
        image.pixels().subspan((static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4, 4);
    // With full alpha, the stored colour is the same whether or not it is multiplied by alpha, so
    // the colour checks below can use the tint's own values.
    EXPECT_EQ(pixel[3], 255);
    EXPECT_NEAR(pixel[0], c.red, 1);
    EXPECT_NEAR(pixel[1], c.green, 1);
    EXPECT_NEAR(pixel[2], c.blue, 1);
  }
}

// Where the globe's lines cross, a translucent tint must stay as translucent as anywhere else.
TEST(SymbolTest, TranslucentTintDoesNotDarkenWhereStrokesCross) {
  const Image image = render("globe", {30, FontWeight::bold}, Color(0, 0, 0, 0.5));
  std::uint8_t most = 0;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) most = std::max(most, alphaAt(image, x, y));
  }
  // Half of 255 is 127.5. If the strokes were blended one over another, a crossing would reach
  // 0.75, about 191, and the maximum would show it.
  EXPECT_NEAR(most, 128, 1);
}

TEST(SymbolTest, ChevronsUpAndDownAreVerticalMirrorImages) {
  // These sizes give 51 and 62 rows, so the flip is checked for an odd height, where the middle
  // row maps to itself, and for an even one.
  for (double pointSize : {17.0, 20.5}) {
    const SymbolConfiguration configuration{pointSize, FontWeight::semibold};
    const Image up = render("chevron.up", configuration);
    const Image down = render("chevron.down", configuration);
    ASSERT_EQ(up.pixelWidth(), down.pixelWidth());
    ASSERT_EQ(up.pixelHeight(), down.pixelHeight());
    const int h = up.pixelHeight();
    // Anti-aliasing is not exactly symmetric under a flip, so allow a few levels of coverage.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < up.pixelWidth(); ++x) {
        ASSERT_NEAR(alphaAt(up, x, y), alphaAt(down, x, h - 1 - y), 8)
            << pointSize << "pt, x=" << x << " y=" << y;
      }
    }
    // Not trivially so: the up chevron's ink rows are not symmetric about its middle.
    const std::vector<double> rows = inkRows(up);
    // Without this, two blank images or a glyph that is its own mirror image would pass the
    // comparison above.
    double asymmetry = 0;
    for (int y = 0; y < h; ++y) asymmetry += std::abs(rows[y] - rows[h - 1 - y]);
    EXPECT_GT(asymmetry, 5);
  }
}

}  // namespace
}  // namespace platform
