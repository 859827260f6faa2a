/*
 * Draws labels, buttons and a custom view into bitmaps and checks where the ink lands and in which
 * colour. A test builds a root view, adds the view to be checked, finishes its set-up and only
 * then renders, since the checks on pixels see nothing but that one image. Most expectations come
 * from case tables, whose names become the test names. Frames and probe rectangles are in points,
 * while ink boxes are in pixels, so the checks keep converting between the two through the render
 * scale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/views/Button.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/View.h"
#include "platform/ui/views/ViewPainter.h"
#include "tests/platform/render/RenderProbe.h"

namespace platform {
namespace {

using render_tests::addView;
using render_tests::forEachPixel;
using render_tests::ink;
using render_tests::mostOpaque;
using render_tests::near;
using render_tests::render;
using render_tests::Rgba;
using render_tests::rgba8;

// Pixels per point. Box edges are divided by this before they are compared with frames: pixel 60
// starts at point 20.
constexpr double kScale = 3;

// Pixels, in the image's own grid, that hold at least half ink.
struct InkBox {
  // The box starts inside out, so the first inked pixel replaces all four sides through min and
  // max, wherever it lies.
  int left = 1 << 30;
  int top = 1 << 30;
  int right = -1;
  int bottom = -1;
  // The four sides are updated together, so one axis is enough to tell whether a pixel was
  // recorded.
  bool empty() const { return right < left; }
};

// Takes `rect` in points and returns pixels counted from the image's corner, with right and bottom
// inclusive. Without ink the box keeps its extreme start values, so rule out empty() before doing
// arithmetic with the sides.
InkBox inkBox(const Image& image, const Rect& rect) {
  InkBox box;
  forEachPixel(image, rect, [&](int x, int y, const Rgba& c) {
    // Faint pixels at antialiased glyph edges are skipped; counting them would widen the box by a
    // pixel or so and shift the measured middle.
    if (c.a < 128) return;
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x);
    box.bottom = std::max(box.bottom, y);
  });
  return box;
}

// Ink anywhere in the image outside `rect`.
double inkOutside(const Image& image, const Rect& rect) {
  // Total ink less the part inside, so even a pixel too faint for inkBox() leaves a remainder.
  return ink(image) - ink(image, rect);
}

// With the root at the origin, the frame of a direct subview is also its place in the image, and
// tests can probe with the same rectangle.
std::shared_ptr<View> makeRoot(double width, double height) {
  return std::make_shared<View>(Rect(0, 0, width, height));
}

// Black is opaque, so a pixel's alpha tells how much of it the glyphs cover. Callers that need
// another colour, alignment or line limit set it on the returned label, before rendering.
std::shared_ptr<Label> addLabel(View& root, const Rect& frame, std::string text,
                                const Font& font = Font::systemFont(17)) {
  auto label = addView<Label>(root, frame);
  label->setText(std::move(text));
  label->setFont(font);
  label->setTextColor(Color::black());
  return label;
}

// One alignment and the range its ink must fall in. The bounds are loose for the sides and tight
// for the centre: in a frame 160 points wide from x 20, 0 to 1/3 means 20 to 73.3, and 0.45 to
// 0.55 means 92 to 108.
struct AlignmentCase {
  std::string name;
  TextAlignment alignment;
  // Where the middle of the ink may lie, as a fraction of the frame's width.
  double minCentre;
  double maxCentre;
};

// GoogleTest finds this overload through the namespace of the case type and prints the name when a
// test fails, instead of the raw bytes of the struct.
void PrintTo(const AlignmentCase& c, std::ostream* out) {
  *out << c.name;
}

class LabelAlignmentTest : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(LabelAlignmentTest, TextInksInsideItsFrameWhereAligned) {
  const AlignmentCase& c = GetParam();
  const auto root = makeRoot(200, 60);
  const Rect frame(20, 10, 160, 40);
  addLabel(*root, frame, "Hello")->setTextAlignment(c.alignment);
  const Image image = render(*root, kScale);

  // Enough ink must be there first, because an image with no text would pass the next check as
  // well.
  EXPECT_GT(ink(image, frame), 100);
  EXPECT_EQ(inkOutside(image, frame), 0);
  const InkBox box = inkBox(image, frame);
  ASSERT_FALSE(box.empty());
  // The +1 turns the inclusive right pixel into the edge after it. Pixels 60 to 119 give (60 +
  // 120) / 2 = 90, which is point 30, the middle of points 20 to 40.
  const double centreX = (box.left + box.right + 1) / 2.0 / kScale;
  EXPECT_GE(centreX, frame.origin.x + frame.size.width * c.minCentre);
  EXPECT_LE(centreX, frame.origin.x + frame.size.width * c.maxCentre);
  // Vertically centred in the frame: capitals and lower case sit about the middle.
  const double centreY = (box.top + box.bottom + 1) / 2.0 / kScale;
  // The middle of the frame is y 30. The 3 points of slack allow for ink that does not sit evenly
  // within its line.
  EXPECT_NEAR(centreY, frame.origin.y + frame.size.height / 2, 3);
}

// Natural shares the range of Left because "Hello" is written left to right.
INSTANTIATE_TEST_SUITE_P(
    Alignments, LabelAlignmentTest,
    ::testing::Values(AlignmentCase{"Natural", TextAlignment::natural, 0, 1.0 / 3},
                      AlignmentCase{"Left", TextAlignment::left, 0, 1.0 / 3},
                      AlignmentCase{"Center", TextAlignment::center, 0.45, 0.55},
                      AlignmentCase{"Right", TextAlignment::right, 2.0 / 3, 1}),
    [](const auto& param) { return param.param.name; });

// The case holds the unresolved colour together with an appearance; the expected pixel is worked
// out from both in the test, so the table needs no RGBA values.
struct TextColourCase {
  std::string name;
  Color color;
  Appearance appearance;
};

void PrintTo(const TextColourCase& c, std::ostream* out) {
  *out << c.name;
}

class LabelColourTest : public ::testing::TestWithParam<TextColourCase> {};

TEST_P(LabelColourTest, TextIsInkedInTheResolvedColour) {
  const TextColourCase& c = GetParam();
  const auto root = makeRoot(100, 40);
  // Bold stems at 24 points are several pixels wide at this scale, so some pixel lies wholly
  // inside a letter and shows the text colour at full coverage.
  addLabel(*root, Rect(0, 0, 100, 40), "HI", Font::systemFont(24, FontWeight::bold))
      ->setTextColor(c.color);
  const Image image = render(*root, kScale, c.appearance);
  const Rgba expected = rgba8(c.color, c.appearance);
  // The most opaque pixel stands for the text colour, since edge pixels carry a lower alpha from
  // antialiasing.
  EXPECT_TRUE(near(mostOpaque(image, Rect(0, 0, 100, 40)), expected))
      << mostOpaque(image, Rect(0, 0, 100, 40));
}

INSTANTIATE_TEST_SUITE_P(
    Colours, LabelColourTest,
    ::testing::Values(TextColourCase{"LabelLight", Color::label(), Appearance::light},
                      TextColourCase{"LabelDark", Color::label(), Appearance::dark},
                      TextColourCase{"SecondaryLabelDark", Color::secondaryLabel(),
                                     Appearance::dark},
                      TextColourCase{"FixedGreen", Color(0, 0.6, 0), Appearance::light}),
    [](const auto& param) { return param.param.name; });

// The scale is part of the case because the measurement takes none: one size in points has to suit
// the pixel grid at 2 as well as at 3.
struct MeasuredCase {
  std::string name;
  std::string text;
  Font font;
  double scale;
};

void PrintTo(const MeasuredCase& c, std::ostream* out) {
  *out << c.name;
}

class TextAsMeasuredTest : public ::testing::TestWithParam<MeasuredCase> {};

// A label sized to its own measurement must show all of its text: drawn exactly as wide as it was
// measured, it looks the same as in a frame with room to spare. Had drawing laid the text out
// wider (hinted, or in another face), the tight label would end in "…".
TEST_P(TextAsMeasuredTest, LabelSizedToItsTextShowsItWhole) {
  const MeasuredCase& c = GetParam();
  const auto tight = makeRoot(300, 60);
  // The frame starts at zero size, since the text and font must be set before the label can be
  // measured.
  const auto label = addLabel(*tight, Rect(10, 10, 0, 0), c.text, c.font);
  const Size fits = label->intrinsicContentSize();
  label->setFrame(Rect(10, 10, fits.width, fits.height));

  const auto roomy = makeRoot(300, 60);
  // Same origin, height, text and font, with 60 points more width. Only the width can then make
  // the two images differ.
  addLabel(*roomy, Rect(10, 10, fits.width + 60, fits.height), c.text, c.font);

  const Image tightImage = render(*tight, c.scale);
  const Image roomyImage = render(*roomy, c.scale);
  // Two blank images would be equal too, so the tight label must have drawn something.
  ASSERT_GT(ink(tightImage), 0);
  // Compares every byte, so a missing letter, an ellipsis or a shift of part of a pixel fails the
  // test.
  EXPECT_TRUE(std::ranges::equal(tightImage.pixels(), roomyImage.pixels()));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextAsMeasuredTest,
    ::testing::Values(MeasuredCase{"LetterKey", "W", Font::systemFont(21), 3},
                      MeasuredCase{"Toggle", "#+=", Font::systemFont(15, FontWeight::medium), 3},
                      MeasuredCase{"Space", "space  RU", Font::systemFont(14), 2},
                      MeasuredCase{"Romanian", "Nimic copiat încă.", Font::systemFont(13), 3},
                      MeasuredCase{"Cyrillic", "привет", Font::systemFont(18), 2},
                      MeasuredCase{"Semibold", "EN", Font::systemFont(16, FontWeight::semibold),
                                   3}),
    [](const auto& param) { return param.param.name; });

// `lines` is the limit given to the label, where 0 sets no limit. `endsInDots` says which end the
// last visible line must have, dots or a letter.
struct CutCase {
  std::string name;
  std::string text;
  int lines;
  Size frame;
  LineBreakMode mode;
  bool endsInDots;
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << c.name;
}

class TextCutTest : public ::testing::TestWithParam<CutCase> {};

// Text of tall letters only, so the end of the last line shown tells an ellipsis (three dots on
// the baseline) from a letter.
TEST_P(TextCutTest, LastLineShownEndsInEllipsisWhenCut) {
  const CutCase& c = GetParam();
  constexpr double kFontSize = 20;
  const auto root = makeRoot(200, 120);
  const Rect frame(10, 10, c.frame.width, c.frame.height);
  const auto label = addLabel(*root, frame, c.text, Font::systemFont(kFontSize));
  label->setNumberOfLines(c.lines);
  label->setLineBreakMode(c.mode);
  const Image image = render(*root, kScale);

  // Whatever the mode does with text that is too long, none of it may spill out of the frame.
  EXPECT_EQ(inkOutside(image, frame), 0);
  const InkBox all = inkBox(image, frame);
  ASSERT_FALSE(all.empty());
  // The last line's band, and its rightmost ink.
  const double em = kFontSize * kScale;
  // Takes the band one em high that ends at the lowest ink; the letters used have no descenders,
  // so that is the baseline of the last line. An em is 60 pixels: with the lowest ink in pixel 119
  // the band starts at (120 - 60) / 3 = 20 points and is 20 high.
  const Rect lastLine(frame.origin.x, (all.bottom + 1 - em) / kScale, frame.size.width,
                      em / kScale);
  const InkBox line = inkBox(image, lastLine);
  // A strip of 0.15 em, 9 pixels or 3 points, that ends at the rightmost ink. If that is pixel
  // 239, it runs from point 77 to 80.
  const Rect end((line.right + 1 - 0.15 * em) / kScale, lastLine.origin.y, 0.15 * em / kScale,
                 lastLine.size.height);
  const InkBox tail = inkBox(image, end);
  ASSERT_FALSE(tail.empty());
  // Height of the ink in the strip as a share of the em. A dot 8 pixels high gives 0.13, a letter
  // 42 high gives 0.7; a value from 0.25 to 0.5 fails either way.
  const double tailHeight = (tail.bottom - tail.top + 1) / em;
  if (c.endsInDots) {
    EXPECT_LT(tailHeight, 0.25) << "the line should end in an ellipsis";
  } else {
    EXPECT_GT(tailHeight, 0.5) << "the line should end in a letter";
  }
}

// Text can be cut by the width, by the line limit or by the frame's height, and each must end in
// dots under truncatingTail. Clipping cuts at the frame's edge and leaves a letter there. In
// LineBreakInOneLine the first line fits by itself; the hidden second line is what calls for the
// dots.
INSTANTIATE_TEST_SUITE_P(
    Cuts, TextCutTest,
    ::testing::Values(
        CutCase{"Fits", "llll", 1, {80, 30}, LineBreakMode::truncatingTail, false},
        CutCase{"OneLineTooWide",
                std::string(40, 'l'),
                1,
                {80, 30},
                LineBreakMode::truncatingTail,
                true},
        CutCase{
            "OneLineClipped", std::string(40, 'l'), 1, {80, 30}, LineBreakMode::clipping, false},
        CutCase{"SecondOfTwoLines",
                "llll llll llll llll llll llll llll llll",
                2,
                {60, 60},
                LineBreakMode::truncatingTail,
                true},
        CutCase{"AllLinesFit", "llll llll", 2, {60, 60}, LineBreakMode::truncatingTail, false},
        CutCase{
            "LineBreakInOneLine", "llll\nllll", 1, {80, 30}, LineBreakMode::truncatingTail, true},
        // Any number of lines, but the frame holds only one.
        CutCase{"FrameTooShort", "llll\nllll", 0, {80, 26}, LineBreakMode::truncatingTail, true}),
    [](const auto& param) { return param.param.name; });

// Buttons.

Image solidImage(int width, int height, Rgba color, double scale) {
  // Four bytes per pixel in the order red, green, blue, alpha. The channels are narrowed to a
  // byte, so they must lie in 0 to 255.
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) {
    pixels.insert(pixels.end(),
                  {static_cast<std::uint8_t>(color.r), static_cast<std::uint8_t>(color.g),
                   static_cast<std::uint8_t>(color.b), static_cast<std::uint8_t>(color.a)});
  }
  // The result is dereferenced without a check, so callers must pass a size and scale that
  // fromPixels accepts.
  return *Image::fromPixels(width, height, std::move(pixels), scale);
}

// In the root's coordinates, which match the image's because the root starts at the origin.
const Rect kButtonFrame(10, 10, 80, 40);

std::shared_ptr<Button> addButton(View& root) {
  auto button = Button::systemButton();
  button->setFrame(kButtonFrame);
  root.addSubview(button);
  return button;
}

// `setUp` also receives the root, so a case can change what the button inherits. `expected` is the
// final pixel colour, already resolved for the appearance.
struct ButtonInkCase {
  std::string name;
  std::function<void(Button&, View& root)> setUp;
  Appearance appearance;
  Rgba expected;
};

void PrintTo(const ButtonInkCase& c, std::ostream* out) {
  *out << c.name;
}

class ButtonInkTest : public ::testing::TestWithParam<ButtonInkCase> {};

TEST_P(ButtonInkTest, ContentIsDrawnInItsColourWithinItsLayout) {
  const ButtonInkCase& c = GetParam();
  const auto root = makeRoot(100, 60);
  const auto button = addButton(*root);
  // Runs once the button is in the tree and before the render, so a tint set on the root can reach
  // the button.
  c.setUp(*button, *root);
  const Image image = render(*root, kScale, c.appearance);

  const Rgba strongest = mostOpaque(image, kButtonFrame);
  EXPECT_TRUE(near(strongest, c.expected, 3)) << strongest;

  // Everything drawn lies in the image and title rectangles (glyphs may overhang a hair).
  const Button::ContentLayout layout = button->contentLayout();
  // One point on each side, 3 pixels at this scale. The origin moves back by 1, so the size has to
  // grow by 2.
  const auto grown = [](const Rect& r) {
    return Rect(r.origin.x - 1, r.origin.y - 1, r.size.width + 2, r.size.height + 2);
  };
  // The layout rectangles are relative to the button, so its origin is added to place them in the
  // image.
  const auto inButton = [](const Rect& r) {
    return Rect(r.origin.x + kButtonFrame.origin.x, r.origin.y + kButtonFrame.origin.y,
                r.size.width, r.size.height);
  };
  const Rect imageArea = grown(inButton(layout.imageRect));
  const Rect titleArea = grown(inButton(layout.titleRect));
  // Rules out a button that drew nothing, which would have no stray ink either. A pixel in both
  // areas counts twice here, which does no harm to a test against zero.
  EXPECT_GT(ink(image, imageArea) + ink(image, titleArea), 0);
  const auto contains = [&](const Rect& r, int x, int y) {
    // Tests the centre of the pixel: pixel 30 is at 30.5 / 3 = 10.17 points. The far edges are
    // exclusive, so a pixel just past a rectangle does not count as inside.
    const double px = (x + 0.5) / kScale;
    const double py = (y + 0.5) / kScale;
    return px >= r.origin.x && px < r.origin.x + r.size.width && py >= r.origin.y &&
           py < r.origin.y + r.size.height;
  };
  // Goes pixel by pixel instead of subtracting sums as inkOutside() does: the grown areas may
  // overlap, and the shared ink would be taken off twice.
  double stray = 0;
  forEachPixel(image, Rect({0, 0}, image.size()), [&](int x, int y, const Rgba& px) {
    if (!contains(imageArea, x, y) && !contains(titleArea, x, y)) stray += px.a;
  });
  EXPECT_EQ(stray, 0);
}

const Rgba kGreen{0, 200, 0, 255};

INSTANTIATE_TEST_SUITE_P(
    Content, ButtonInkTest,
    ::testing::Values(
        ButtonInkCase{"TintedSymbol",
                      [](Button& b, View&) {
                        b.setImage(Graphic::systemNamed("globe", {20, FontWeight::regular}));
                        b.setTintColor(Color(1, 0, 0));
                      },
                      Appearance::light, Rgba{255, 0, 0, 255}},
        ButtonInkCase{
            "DefaultTintInDark",
            [](Button& b, View&) { b.setImage(Graphic::systemNamed("delete.left.fill", {17})); },
            Appearance::dark, rgba8(Color::systemBlue(), Appearance::dark)},
        ButtonInkCase{"TintFromSuperview",
                      [](Button& b, View& root) {
                        // The button gets no tint of its own, so the blue can only come from the
                        // root.
                        b.setImage(Graphic::systemNamed("shift.fill", {17}));
                        root.setTintColor(Color(0, 0, 1));
                      },
                      Appearance::light, Rgba{0, 0, 255, 255}},
        ButtonInkCase{"OriginalBitmapKeepsItsColours",
                      [](Button& b, View&) {
                        // The red tint is there to be ignored: a bitmap without a template mode
                        // has to stay green.
                        b.setImage(Graphic::fromImage(solidImage(36, 36, kGreen, 3)));
                        b.setTintColor(Color(1, 0, 0));
                      },
                      Appearance::light, kGreen},
        ButtonInkCase{"TemplateBitmapTakesTheTint",
                      [](Button& b, View&) {
                        // As a template the bitmap gives only its shape, and its green must be
                        // replaced by the tint.
                        b.setImage(Graphic::fromImage(solidImage(36, 36, kGreen, 3))
                                       .withRenderingMode(Graphic::RenderingMode::alwaysTemplate));
                        b.setTintColor(Color(1, 0, 0));
                      },
                      Appearance::light, Rgba{255, 0, 0, 255}},
        ButtonInkCase{"TitleInTint",
                      [](Button& b, View&) {
                        b.setTitle("W");
                        // Half strength is 0.5 * 255 = 127.5, expected as 128.
                        b.setTintColor(Color(0.5, 0, 0.5));
                      },
                      Appearance::light, Rgba{128, 0, 128, 255}},
        ButtonInkCase{"OwnTitleColourOverTint",
                      [](Button& b, View&) {
                        b.setTitle("W");
                        // The tint is set after the title colour, so the title colour must win by
                        // rank and not by being set last.
                        b.setTitleColor(Color(1, 0.5, 0));
                        b.setTintColor(Color(1, 0, 0));
                      },
                      Appearance::light, Rgba{255, 128, 0, 255}},
        ButtonInkCase{"ImageAndTitleSideBySide",
                      [](Button& b, View&) {
                        b.setImage(Graphic::systemNamed("key.fill", {13}));
                        b.setTitle("123456");
                        b.titleLabel().setFont(Font::systemFont(13, FontWeight::bold));
                        b.setTintColor(Color::black());
                      },
                      Appearance::light, Rgba{0, 0, 0, 255}}),
    [](const auto& param) { return param.param.name; });

// `maxAlpha` is the alpha expected of the strongest pixel, whichever of title and image it belongs
// to.
struct HighlightCase {
  std::string name;
  bool title;
  bool image;
  bool highlighted;
  int maxAlpha;
};

void PrintTo(const HighlightCase& c, std::ostream* out) {
  *out << c.name;
}

class ButtonHighlightTest : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(ButtonHighlightTest, HighlightFadesTitleAndImage) {
  const HighlightCase& c = GetParam();
  const auto root = makeRoot(100, 60);
  const auto button = addButton(*root);
  if (c.title) button->setTitle("W");
  if (c.image) button->setImage(Graphic::systemNamed("globe", {20}));
  button->setHighlighted(c.highlighted);
  const Image image = render(*root, kScale);
  EXPECT_NEAR(mostOpaque(image, kButtonFrame).a, c.maxAlpha, 2);
}

// 51 is 255 * 0.2, the strength left by a highlight. With title and image together it stays 51;
// fading twice would leave about 10.
INSTANTIATE_TEST_SUITE_P(States, ButtonHighlightTest,
                         ::testing::Values(HighlightCase{"Title", true, false, false, 255},
                                           HighlightCase{"TitleHighlighted", true, false, true, 51},
                                           HighlightCase{"Image", false, true, false, 255},
                                           HighlightCase{"ImageHighlighted", false, true, true, 51},
                                           HighlightCase{"BothHighlighted", true, true, true, 51}),
                         [](const auto& param) { return param.param.name; });

TEST(ButtonRenderTest, HighlightLeavesTheBackgroundAlone) {
  const auto root = makeRoot(100, 60);
  const auto button = addButton(*root);
  button->setBackgroundColor(Color(0, 0, 1));
  button->setTitle("W");
  button->setHighlighted(true);
  const Image image = render(*root, kScale);
  // The probe lies 2 points in from the button's corner at (10, 10), where the background must
  // keep its full alpha despite the highlight.
  EXPECT_TRUE(near(render_tests::at(image, 12, 12), Rgba{0, 0, 255, 255}));
}

// A kind of view the renderer has never heard of: a red swatch and a blue "W", both at half
// strength.
class Swatch : public View {
 public:
  // Coordinates are the view's own, so the swatch at (10, 10) puts its red square at 10 to 30 in
  // the root. Both parts are drawn at full strength through the inner painter, and the fade then
  // takes 255 to 128.
  void drawContent(ViewPainter& painter) const override {
    painter.drawFaded(0.5, [](ViewPainter& faded) {
      // Two by two opaque pixels at four bytes each, stretched to 20 by 20 points when drawn.
      const std::vector<std::uint8_t> red{255, 0, 0, 255, 255, 0, 0, 255,
                                          255, 0, 0, 255, 255, 0, 0, 255};
      // The colour passed here is a tint, which an ordinary bitmap does not take on; the test
      // expects plain red.
      faded.drawGraphic(Graphic::fromImage(*Image::fromPixels(2, 2, red, 1)), Color::label(),
                        Rect(0, 0, 20, 20));
      faded.drawText("W", ViewPainter::TextStyle{Font::systemFont(30)}, Color(0, 0, 1),
                     Rect(20, 0, 40, 40));
    });
  }
};

TEST(NewViewKindRenderTest, DrawsItsOwnContent) {
  const auto root = makeRoot(100, 60);
  const auto swatch = std::make_shared<Swatch>();
  swatch->setFrame(Rect(10, 10, 60, 40));
  root->addSubview(swatch);
  const Image image = render(*root, kScale);
  EXPECT_TRUE(near(render_tests::at(image, 20, 20), Rgba{255, 0, 0, 128}))
      << render_tests::at(image, 20, 20);
  // The text rectangle moved by the view's origin: x 20 becomes 30 and y 0 becomes 10.
  const Rgba text = mostOpaque(image, Rect(30, 10, 40, 40));
  EXPECT_TRUE(near(text, Rgba{0, 0, 255, 128})) << text;
  EXPECT_EQ(inkOutside(image, swatch->frame()), 0);
}

}  // namespace
}  // namespace platform
