/*
 * Renders small view trees and probes single pixels to pin down geometry, painting order, fading,
 * clipping, shadows, scrolling and the handling of bad numbers. Tests that care about the optional
 * result call ViewRenderer directly; the others go through the render helper, which hands back the
 * image itself and uses a scale of 2 unless told otherwise. Probes are given in points of the
 * root, so a subview's position has to be added up through its parents. Alpha 0 means nothing was
 * drawn there, and an opaque pixel counts as 1 in ink sums.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/render/ViewRenderer.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/View.h"
#include "tests/platform/render/RenderProbe.h"

namespace platform {
namespace {

using render_tests::addView;
using render_tests::at;
using render_tests::ink;
using render_tests::near;
using render_tests::render;
using render_tests::Rgba;
using render_tests::rgba8;

// NaN makes every ordered comparison false, so a check such as "scale <= 0" lets it through; the
// cases with it make sure it is dealt with separately.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

// The root has no background, so pixels that no subview covers stay at alpha 0.
std::shared_ptr<View> makeRoot(double width = 100, double height = 100) {
  return std::make_shared<View>(Rect(0, 0, width, height));
}

// A root size and scale in points, with the whole pixel counts they must give.
struct PixelSizeCase {
  std::string name;
  Size size;
  double scale;
  int width;
  int height;
};

void PrintTo(const PixelSizeCase& c, std::ostream* out) {
  *out << c.name;
}

class PixelSizeTest : public ::testing::TestWithParam<PixelSizeCase> {};

TEST_P(PixelSizeTest, ImageIsRootSizeTimesScaleRounded) {
  const PixelSizeCase& c = GetParam();
  // The origin is off zero on purpose: it must not add to the size of the image.
  const auto root = std::make_shared<View>(Rect(7, 9, c.size.width, c.size.height));
  const std::optional<Image> image = ViewRenderer().render(*root, c.scale, Appearance::light);
  // Stops the test here when there is no image, since the lines below dereference it.
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), c.width);
  EXPECT_EQ(image->pixelHeight(), c.height);
  EXPECT_EQ(image->scale(), c.scale);
}

// Sides are rounded to the nearest pixel: 10.5 * 3 = 31.5 gives 32, and 3.3 * 3 = 9.9 gives 10. A
// side of zero is valid input and yields an image with no pixels, not a refusal.
INSTANTIATE_TEST_SUITE_P(Sizes, PixelSizeTest,
                         ::testing::Values(PixelSizeCase{"KeyboardAt2", {320, 216}, 2, 640, 432},
                                           PixelSizeCase{"KeyboardAt3", {320, 216}, 3, 960, 648},
                                           PixelSizeCase{"FractionsRound", {10.5, 3.3}, 3, 32, 10},
                                           PixelSizeCase{"Empty", {0, 40}, 3, 0, 120}),
                         [](const auto& param) { return param.param.name; });

// Input for which the renderer must return an empty optional.
struct RefusedCase {
  std::string name;
  Size size;
  double scale;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedRenderTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRenderTest, GivesNoImage) {
  const RefusedCase& c = GetParam();
  const auto root = std::make_shared<View>(Rect(0, 0, c.size.width, c.size.height));
  EXPECT_FALSE(ViewRenderer().render(*root, c.scale, Appearance::light));
}

// The last two cases hit different limits. 20000 by 20000 at scale 3 is 3.6 billion pixels, too
// many in total; 20000 by 1 is only 60000 by 3, or 180000 pixels, and is refused for the length of
// its side.
INSTANTIATE_TEST_SUITE_P(BadInput, RefusedRenderTest,
                         ::testing::Values(RefusedCase{"ZeroScale", {10, 10}, 0},
                                           RefusedCase{"NegativeScale", {10, 10}, -2},
                                           RefusedCase{"NaNScale", {10, 10}, kNaN},
                                           RefusedCase{"InfiniteScale", {10, 10}, kInfinity},
                                           RefusedCase{"NegativeWidth", {-1, 10}, 2},
                                           RefusedCase{"NaNHeight", {10, kNaN}, 2},
                                           RefusedCase{"OverPixelBound", {20000, 20000}, 3},
                                           RefusedCase{"SideTooLongForCanvas", {20000, 1}, 3}),
                         [](const auto& param) { return param.param.name; });

// The colour goes in unresolved, and `expected` is the pixel it must become under that appearance.
struct BackgroundCase {
  std::string name;
  Color color;
  Appearance appearance;
  Rgba expected;
};

void PrintTo(const BackgroundCase& c, std::ostream* out) {
  *out << c.name;
}

class BackgroundTest : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundTest, FillsTheFrameInTheResolvedColour) {
  const BackgroundCase& c = GetParam();
  const auto root = makeRoot();
  // Covers x 20 to 60 and y 30 to 50, so (40, 40) is its middle.
  const auto view = addView(*root, Rect(20, 30, 40, 20));
  view->setBackgroundColor(c.color);
  const Image image = render(*root, 3, c.appearance);
  EXPECT_TRUE(near(at(image, 40, 40), c.expected, 1)) << at(image, 40, 40);
  // Just inside each edge and just outside.
  EXPECT_TRUE(near(at(image, 20.1, 30.1), c.expected, 1));
  // At scale 3 the point 59.9 falls in pixel 179, the last one covered, and 60.1 in pixel 180, the
  // first one clear. An edge off by a single pixel fails one of these probes.
  EXPECT_TRUE(near(at(image, 59.9, 49.9), c.expected, 1));
  EXPECT_EQ(at(image, 19.9, 40).a, 0);
  EXPECT_EQ(at(image, 60.1, 40).a, 0);
  EXPECT_EQ(at(image, 40, 50.1).a, 0);
}

// In the translucent case 0.5 * 255 rounds to 128 and 0.4 * 255 is 102. Premultiplied values would
// read 0, 51, 102 instead of 0, 128, 255.
INSTANTIATE_TEST_SUITE_P(
    Colours, BackgroundTest,
    ::testing::Values(BackgroundCase{"FixedRed", Color(1, 0, 0), Appearance::light, kRed},
                      BackgroundCase{"SecondaryLight", Color::secondarySystemBackground(),
                                     Appearance::light, Rgba{0xF2, 0xF2, 0xF7, 255}},
                      BackgroundCase{"SecondaryDark", Color::secondarySystemBackground(),
                                     Appearance::dark, Rgba{0x1C, 0x1C, 0x1E, 255}},
                      BackgroundCase{"SystemBackgroundDark", Color::systemBackground(),
                                     Appearance::dark, Rgba{0, 0, 0, 255}},
                      // Not premultiplied: the colour stays whole and only alpha drops.
                      BackgroundCase{"Translucent", Color(0, 0.5, 1, 0.4), Appearance::light,
                                     Rgba{0, 128, 255, 102}}),
    [](const auto& param) { return param.param.name; });

// The parameter is the render scale itself.
class ScaleTest : public ::testing::TestWithParam<double> {};

TEST_P(ScaleTest, FrameCoversExactlyItsPixels) {
  const double scale = GetParam();
  const auto root = makeRoot(40, 40);
  addView(*root, Rect(10, 10, 20, 20))->setBackgroundColor(Color(1, 0, 0));
  const Image image = render(*root, scale);
  // Whole scales put the frame's edges exactly on pixel borders. At scale 2 the square covers
  // pixels 20 to 59 in both directions, so 19 and 60 must be clear.
  const int first = static_cast<int>(10 * scale);
  const int last = static_cast<int>(30 * scale) - 1;
  EXPECT_EQ(render_tests::pixel(image, first - 1, first - 1).a, 0);
  // No tolerance here: a fully covered pixel must have exactly the fill colour.
  EXPECT_TRUE(near(render_tests::pixel(image, first, first), kRed, 0));
  EXPECT_TRUE(near(render_tests::pixel(image, last, last), kRed, 0));
  EXPECT_EQ(render_tests::pixel(image, last + 1, last + 1).a, 0);
  // The sum catches what the four corner probes miss, such as a blurred edge elsewhere. At scale 2
  // it is 40 * 40 = 1600 opaque pixels.
  EXPECT_DOUBLE_EQ(ink(image), 20 * scale * 20 * scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::Values(1.0, 2.0, 3.0));

// `cornerClear` tells whether the outermost corner pixels must be left empty by the rounding.
struct CornerCase {
  std::string name;
  double radius;
  bool cornerClear;
};

void PrintTo(const CornerCase& c, std::ostream* out) {
  *out << c.name;
}

class CornerTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(CornerTest, RoundedCornersLeaveTheCornerPixelClear) {
  const CornerCase& c = GetParam();
  const auto root = makeRoot(60, 40);
  const auto view = addView(*root, Rect(10, 10, 40, 20));
  view->setBackgroundColor(Color::black());
  // A radius of 100 has to act like 10, half of the view's height, which leaves a straight edge
  // from x 20 to 40 for the probes at x 30.
  view->setCornerRadius(c.radius);
  const Image image = render(*root, 3);
  // This is the corner pixel itself. With radius 8 the arc is centred on (18, 18), about 11 points
  // away, so the pixel lies outside the curve.
  EXPECT_EQ(at(image, 10.1, 10.1).a == 0, c.cornerClear);
  // The opposite corner, so that rounding only one end is noticed.
  EXPECT_EQ(at(image, 49.9, 29.9).a == 0, c.cornerClear);
  // The middle of the long edges is always covered.
  EXPECT_EQ(at(image, 30, 10.1).a, 255);
  EXPECT_EQ(at(image, 30, 29.9).a, 255);
}

INSTANTIATE_TEST_SUITE_P(Radii, CornerTest,
                         ::testing::Values(CornerCase{"Square", 0, false},
                                           CornerCase{"Key", 8, true},
                                           // Beyond half the height: a capsule, not a blot.
                                           CornerCase{"Capsule", 100, true}),
                         [](const auto& param) { return param.param.name; });

TEST(ViewRendererTest, HiddenViewDrawsNeitherItselfNorItsSubviews) {
  const auto root = makeRoot();
  const auto hidden = addView(*root, Rect(10, 10, 30, 30));
  hidden->setBackgroundColor(Color(1, 0, 0));
  hidden->setHidden(true);
  // Placed relative to the hidden view, so it covers 50 to 70 in the root, outside its parent's
  // own 10 to 40. Its ink could not be taken for the parent's.
  addView(*hidden, Rect(40, 40, 20, 20))->setBackgroundColor(Color(0, 0, 1));
  EXPECT_EQ(ink(render(*root)), 0);

  // The same tree is rendered again, so the renderer has to follow the change and must not hold on
  // to the hidden state.
  hidden->setHidden(false);
  EXPECT_TRUE(near(at(render(*root), 20, 20), kRed));
  EXPECT_TRUE(near(at(render(*root), 55, 55), kBlue));
}

TEST(ViewRendererTest, HiddenRootGivesATransparentImage) {
  const auto root = makeRoot(10, 10);
  root->setBackgroundColor(Color(1, 0, 0));
  root->setHidden(true);
  const Image image = render(*root);
  // Ten points at the default scale of 2. Hiding the root empties the picture but neither shrinks
  // it nor turns it into a refusal.
  EXPECT_EQ(image.pixelWidth(), 20);
  EXPECT_EQ(ink(image), 0);
}

TEST(ViewRendererTest, LaterSubviewsDrawOverEarlierOnesAndOverTheirParent) {
  const auto root = makeRoot();
  root->setBackgroundColor(Color::white());
  addView(*root, Rect(0, 0, 60, 60))->setBackgroundColor(Color(1, 0, 0));
  // Overlaps the red view from 40 to 60 in both directions. The order of the addView calls decides
  // which is on top, so swapping them would turn the probe at (50, 50) red.
  const auto blue = addView(*root, Rect(40, 40, 60, 60));
  blue->setBackgroundColor(Color(0, 0, 1));
  const Image image = render(*root);
  EXPECT_TRUE(near(at(image, 50, 50), kBlue));
  EXPECT_TRUE(near(at(image, 20, 20), kRed));
  // A point in neither subview, where the root's own white must show.
  EXPECT_TRUE(near(at(image, 90, 10), Rgba{255, 255, 255, 255}));
}

// `expectedAlpha` applies at both probes, in the overlap and where the later child stands alone.
struct AlphaCase {
  std::string name;
  double parentAlpha;
  double childAlpha;
  int expectedAlpha;
};

void PrintTo(const AlphaCase& c, std::ostream* out) {
  *out << c.name;
}

class AlphaTest : public ::testing::TestWithParam<AlphaCase> {};

// Two opaque children overlap inside a parent; the alpha fades the parent's subtree as one
// picture, so the overlap is no more opaque than either child alone.
TEST_P(AlphaTest, FadesTheWholeSubtreeAsOne) {
  const AlphaCase& c = GetParam();
  const auto root = makeRoot();
  const auto parent = addView(*root, Rect(0, 0, 100, 100));
  parent->setAlpha(c.parentAlpha);
  const auto first = addView(*parent, Rect(10, 10, 50, 50));
  first->setBackgroundColor(Color(1, 0, 0));
  // Where the children overlap this one lies under an opaque view, so its own alpha must not
  // change the result there.
  first->setAlpha(c.childAlpha);
  addView(*parent, Rect(30, 30, 50, 50))->setBackgroundColor(Color(0, 0, 1));
  const Image image = render(*root);
  // (45, 45) is in the overlap. Fading each child separately at 0.5 would leave 1 - 0.5 * 0.5 =
  // 0.75, about 191, where fading the finished picture gives 128.
  EXPECT_NEAR(at(image, 45, 45).a, c.expectedAlpha, 1);
  EXPECT_NEAR(at(image, 70, 70).a, c.expectedAlpha, 1);
  if (c.expectedAlpha > 0) {
    // Any red showing through from below would pull blue under 255.
    EXPECT_EQ(at(image, 45, 45).b, 255) << "the later child is on top";
  }
}

// Alpha is held to the range 0 to 1, so 3 acts as 1, and NaN counts as 0. Half of 255 is 127.5,
// expected as 128.
INSTANTIATE_TEST_SUITE_P(Alphas, AlphaTest,
                         ::testing::Values(AlphaCase{"Opaque", 1, 1, 255},
                                           AlphaCase{"HalfParent", 0.5, 1, 128},
                                           AlphaCase{"FadedChildUnderHalfParent", 0.5, 0.3, 128},
                                           AlphaCase{"InvisibleParent", 0, 1, 0},
                                           AlphaCase{"AboveOneIsOpaque", 3, 1, 255},
                                           AlphaCase{"NaNIsInvisible", kNaN, 1, 0}),
                         [](const auto& param) { return param.param.name; });

// `probe` is in the root's points; `drawn` says whether it must be fully opaque.
struct ClipCase {
  std::string name;
  bool clips;
  double radius;
  Point probe;
  bool drawn;
};

void PrintTo(const ClipCase& c, std::ostream* out) {
  *out << c.name;
}

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

// A 40 x 40 parent at (20, 20) holds a child that spills 20 points past it on every side.
TEST_P(ClipTest, ClipsSubviewsToTheRoundedBoundsOnlyWhenAsked) {
  const ClipCase& c = GetParam();
  const auto root = makeRoot();
  const auto parent = addView(*root, Rect(20, 20, 40, 40));
  parent->setClipsToBounds(c.clips);
  parent->setCornerRadius(c.radius);
  // In the root this covers 0 to 80 both ways, so every probe in the table lies on the child and
  // only clipping can clear it.
  addView(*parent, Rect(-20, -20, 80, 80))->setBackgroundColor(Color(1, 0, 0));
  const Image image = render(*root, 3);
  // Anything short of full alpha counts as not drawn, a half-cut edge pixel included.
  EXPECT_EQ(at(image, c.probe.x, c.probe.y).a == 255, c.drawn) << at(image, c.probe.x, c.probe.y);
  // The middle of the parent is red in every case, so a clip that removes everything does not
  // pass.
  EXPECT_TRUE(near(at(image, 40, 40), kRed));
}

// (10, 40) lies left of the parent and (40, 65) below it. (20.2, 20.2) is its corner pixel, which
// radius 10 cuts off because the arc's centre at (30, 30) is nearly 14 points away. The last case
// has the same radius without clipping and must keep that pixel.
INSTANTIATE_TEST_SUITE_P(
    Clipping, ClipTest,
    ::testing::Values(ClipCase{"NoClipSpillsOut", false, 0, {10, 40}, true},
                      ClipCase{"ClipCutsSpill", true, 0, {10, 40}, false},
                      ClipCase{"ClipCutsBelow", true, 0, {40, 65}, false},
                      ClipCase{"SquareClipKeepsCorner", true, 0, {20.2, 20.2}, true},
                      ClipCase{"RoundClipCutsCorner", true, 10, {20.2, 20.2}, false},
                      ClipCase{"RadiusAloneDoesNotClip", false, 10, {20.2, 20.2}, true}),
    [](const auto& param) { return param.param.name; });

// `background` decides whether the view has a shape that can cast a shadow, and `shadowBelow`
// whether one must be seen.
struct ShadowCase {
  std::string name;
  double opacity;
  bool background;
  bool shadowBelow;
};

void PrintTo(const ShadowCase& c, std::ostream* out) {
  *out << c.name;
}

class ShadowTest : public ::testing::TestWithParam<ShadowCase> {};

// A white 40 x 40 view at (30, 20), its shadow 4 points down with a blur radius of 4.
TEST_P(ShadowTest, DarkensBelowTheView) {
  const ShadowCase& c = GetParam();
  const auto root = makeRoot();
  const auto view = addView(*root, Rect(30, 20, 40, 40));
  if (c.background) view->setBackgroundColor(Color::white());
  view->setShadow(View::Shadow{c.opacity, 4, {0, 4}, Color::black()});
  const Image image = render(*root, 3);

  // One point below the view's bottom edge at y 60, inside the reach of the shadow.
  const Rgba below = at(image, 50, 61);
  if (c.shadowBelow) {
    EXPECT_GT(below.a, 40) << below;
    // Pixels are not premultiplied, so even a faint black shadow has red near 0 and differs from
    // the white view only in colour, not by its alpha.
    EXPECT_LT(below.r, 10) << "the shadow is black";
    // The offset pushes it down: more of it below the view than above.
    EXPECT_GT(below.a, at(image, 50, 19).a + 20);
    // Compares strips 8 points high that touch the view's bottom and top edges. Without the offset
    // the two would hold about the same ink.
    EXPECT_GT(ink(image, Rect(30, 60, 40, 8)), ink(image, Rect(30, 12, 40, 8)) * 2);
  } else {
    EXPECT_EQ(below.a, 0);
  }
  // Beyond three blur radii nothing is left.
  EXPECT_EQ(at(image, 50, 85).a, 0);
  // Sideways there is no offset, so the reach ends at 30 - 3 * 4 = 18. Downwards it ends at 60 + 4
  // + 12 = 76, short of the probe at 85.
  EXPECT_EQ(at(image, 10, 40).a, 0);
  // The view itself covers its shadow.
  if (c.background) {
    EXPECT_TRUE(near(at(image, 50, 40), Rgba{255, 255, 255, 255}));
  }
}

INSTANTIATE_TEST_SUITE_P(Shadows, ShadowTest,
                         ::testing::Values(ShadowCase{"Popup", 0.3, true, true},
                                           ShadowCase{"Strong", 1, true, true},
                                           ShadowCase{"NoOpacity", 0, true, false},
                                           // Nothing to cast it: a clear view has no shadow.
                                           ShadowCase{"NoBackground", 0.5, false, false}),
                         [](const auto& param) { return param.param.name; });

// The blur radius and offset must be turned into pixels: 6 points are 12 pixels at scale 2 and 18
// at scale 3. A radius taken as pixels would make the shadow shrink as the scale grows.
TEST(ViewRendererTest, ShadowFollowsTheRenderScale) {
  // The same view at two scales casts the same shadow, measured in points.
  const auto root = makeRoot();
  const auto view = addView(*root, Rect(30, 20, 40, 40));
  view->setBackgroundColor(Color::white());
  view->setShadow(View::Shadow{0.5, 6, {0, 3}, Color::black()});
  const Image at2 = render(*root, 2);
  const Image at3 = render(*root, 3);
  // One, four and eight points below the view's edge, to compare how the shadow falls off and not
  // just how dark it starts.
  for (const double y : {61.0, 64.0, 68.0}) {
    // The two grids sample the blur at slightly different places, hence the slack of 12 out of
    // 255.
    EXPECT_NEAR(at(at2, 50, y).a, at(at3, 50, y).a, 12) << "at y " << y;
  }
}

// `redTop` is the first inked y in the root: 20 for the viewport plus 40 for the strip, less the
// offset, but never above 20. Offset 30 gives 30; offset 50 would give 10 and is cut to 20.
struct ScrollCase {
  std::string name;
  double offset;
  double redTop;
};

void PrintTo(const ScrollCase& c, std::ostream* out) {
  *out << c.name;
}

class ScrollTest : public ::testing::TestWithParam<ScrollCase> {};

// A 100 x 50 scroll view at (0, 20) over 200 points of content; a red strip 20 points high sits
// at y 40 in the content.
TEST_P(ScrollTest, ContentOffsetMovesTheContent) {
  const ScrollCase& c = GetParam();
  const auto root = makeRoot(100, 100);
  const auto scroll = addView<ScrollView>(*root, Rect(0, 20, 100, 50));
  scroll->setContentSize(Size{100, 200});
  addView(*scroll, Rect(0, 40, 100, 20))->setBackgroundColor(Color(1, 0, 0));
  scroll->setContentOffset(Point{0, c.offset});
  const Image image = render(*root);

  // Stays at -1, which no case expects, when the column has no ink.
  double inkTop = -1;
  // Walks down one column a pixel at a time: at scale 2 a pixel is 0.5 points, and the 0.25 aims
  // at its centre. Taking the 0.25 off again gives the pixel's upper edge, so a hit at 60.25 means
  // 60. These steps are exact in binary, so the result can be compared exactly.
  for (double y = 0.25; y < 100; y += 0.5) {
    if (at(image, 50, y).a > 0) {
      inkTop = y - 0.25;
      break;
    }
  }
  EXPECT_DOUBLE_EQ(inkTop, c.redTop);
  // Content scrolled out of the viewport is clipped by it.
  EXPECT_EQ(ink(image, Rect(0, 0, 100, 20)), 0);
  // The viewport ends at y 70. With offset 0 the strip would reach from 60 to 80, so its lower
  // half has to be clipped here.
  EXPECT_EQ(ink(image, Rect(0, 70, 100, 30)), 0);
}

INSTANTIATE_TEST_SUITE_P(Offsets, ScrollTest,
                         ::testing::Values(ScrollCase{"AtTop", 0, 60},
                                           ScrollCase{"ScrolledDown", 30, 30},
                                           // Half of the strip has gone above the viewport.
                                           ScrollCase{"PartlyOut", 50, 20}),
                         [](const auto& param) { return param.param.name; });

TEST(ViewRendererTest, BrokenValuesSpoilNothingElse) {
  const auto root = makeRoot();
  // Neither this view nor the infinitely wide one can be placed, so they must be left out without
  // upsetting the views added after them.
  addView(*root, Rect(kNaN, 0, 10, 10))->setBackgroundColor(Color(0, 0, 1));
  addView(*root, Rect(0, 0, kInfinity, 10))->setBackgroundColor(Color(0, 0, 1));
  // Broken look, sound geometry: drawn as well as it can be.
  const auto oddLook = addView(*root, Rect(10, 10, 10, 10));
  oddLook->setBackgroundColor(Color(0, 0, 1));
  oddLook->setCornerRadius(kNaN);
  oddLook->setClipsToBounds(true);
  // A shadow with an infinite blur and a NaN offset must add nothing, while the view's background
  // is still painted.
  oddLook->setShadow(View::Shadow{1, kInfinity, {kNaN, 0}, Color::black()});
  addView(*root, Rect(50, 50, 10, 10))->setBackgroundColor(Color(1, 0, 0));
  const Image image = render(*root);
  EXPECT_TRUE(near(at(image, 55, 55), kRed));
  // The corner pixel is filled, so a NaN radius has to act as a square corner, for the clip as
  // well as the fill.
  EXPECT_TRUE(near(at(image, 10.1, 10.1), kBlue));
  // Two squares of 10 by 10 points at scale 2, 800 pixels in all. The exact sum proves that the
  // two unplaceable views and the broken shadow left no ink anywhere.
  EXPECT_EQ(ink(image), 2 * (10 * 2 * 10 * 2));
}

TEST(ViewRendererTest, RootFrameOriginIsIgnored) {
  // If the origin counted, the child would land at (300, 400), far outside an image of 20 by 20
  // points.
  const auto root = std::make_shared<View>(Rect(300, 400, 20, 20));
  addView(*root, Rect(0, 0, 10, 10))->setBackgroundColor(Color(1, 0, 0));
  const Image image = render(*root);
  EXPECT_TRUE(near(at(image, 5, 5), kRed));
  EXPECT_EQ(at(image, 15, 15).a, 0);
}

// A backdrop shows wherever the tree draws nothing, resolved for the appearance, and the views
// draw over it.
TEST(BackdropTest, ShowsBehindTheTreeInTheResolvedColour) {
  auto tree = std::make_shared<View>(Rect(0, 0, 20, 10));
  // Only the left half is covered, which leaves the right half for the backdrop.
  addView<View>(*tree, Rect(0, 0, 10, 10))->setBackgroundColor(Color(0, 0, 1));
  const Color backdrop = Color::systemBackground();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const auto image = ViewRenderer::shared().render(*tree, 2, appearance, backdrop);
    ASSERT_TRUE(image);
    // The colour is passed in unresolved and must follow the appearance of the render, just as a
    // view's background does.
    EXPECT_TRUE(near(at(*image, 15, 5), rgba8(backdrop, appearance)));
    EXPECT_TRUE(near(at(*image, 5, 5), rgba8(Color(0, 0, 1), appearance)));
  }
  // Rendered after the two with a backdrop and on the same shared renderer, so it also shows that
  // no backdrop is carried over from one call to the next.
  const auto bare = ViewRenderer::shared().render(*tree, 2, Appearance::light);
  ASSERT_TRUE(bare);
  EXPECT_EQ(at(*bare, 15, 5).a, 0) << "no backdrop: transparent";
}

}  // namespace
}  // namespace platform
