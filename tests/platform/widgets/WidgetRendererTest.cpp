/*
 * Lays out and draws small widget descriptions and compares the results with sizes, fonts and
 * colours worked out separately. The same renderer gives three results: a tree of views, whose
 * frames and labels are inspected directly; a JSON tree, handy for comparing two sizes node by
 * node; and an image, whose pixels are read. Most tests share one typical widget and one way of
 * building options, with the current time held constant so that relative dates read the same on
 * every run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "platform/ui/drawing/TextMeasurer.h"
#include "platform/ui/symbols/Graphic.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"
#include "platform/widgets/WidgetFamily.h"
#include "platform/widgets/WidgetRenderer.h"

namespace platform {
namespace {

const Date kNow{700'000'000};
const std::string kLongText =
    "Un text lung copiat din mesaje, care are nevoie de multe rânduri ca să încapă întreg în "
    "widget, mult mai multe decât îi dă limita de rânduri.";

WidgetRenderOptions optionsFor(WidgetFamily family, Appearance appearance = Appearance::light) {
  WidgetRenderOptions options;
  options.size = widgetDisplaySize(family);
  options.appearance = appearance;
  options.now = kNow;
  return options;
}

// The widget's usual shape: a header (symbol and title), the newest clip's text, when it was
// copied, and a spacer that pushes them to the top.
WidgetView clipWidget() {
  // The outer stack leaves its spacing open, which the layout test expects to become 8 points. The
  // date is 300 s before kNow, hence "acum 5 min.".
  return WidgetView::vStack(
             HorizontalAlignment::leading, std::nullopt,
             {WidgetView::hStack(
                  VerticalAlignment::center, 6,
                  {WidgetView::systemImage("doc.on.clipboard"), WidgetView::text("Tandrel")})
                  .font(TextStyle::headline),
              WidgetView::text("Ultimul clip").font(TextStyle::subheadline).lineLimit(3),
              WidgetView::text(Date{kNow.sinceReferenceDate - 300}, TextDateStyle::relative)
                  .font(TextStyle::caption)
                  .foregroundStyle(HierarchicalStyle::secondary),
              WidgetView::spacer(0)})
      .padding()
      .frame(FlexibleFrame{true, HorizontalAlignment::leading})
      .containerBackground(FillStyle::tertiary, ContainerBackgroundPlacement::widget);
}

// The root's one subview: the laid-out view itself.
std::shared_ptr<View> content(const std::shared_ptr<View>& root) {
  // The check does not stop the test; at() then throws on an empty list instead of reading past
  // it.
  EXPECT_EQ(root->subviews().size(), 1u);
  return root->subviews().at(0);
}

// The bottom edge in the parent's coordinates, so it compares only with siblings or the parent's
// height.
double maxY(const View& view) {
  return view.frame().origin.y + view.frame().size.height;
}

TEST(WidgetLayoutTest, PaddedFramedStackSitsTopLeadingAndItsSpacerTakesTheRest) {
  const auto root = WidgetRenderer(optionsFor(WidgetFamily::systemSmall)).viewTree(clipWidget());
  EXPECT_EQ(root->frame(), Rect(0, 0, 158, 158));

  const auto stack = content(root);
  // Padding of 16 on each side leaves 158 - 32 = 126. The stack may be narrower than that, and it
  // is the leading alignment of the flexible frame that keeps it at x = 16 instead of centred.
  EXPECT_EQ(stack->frame().origin, (Point{16, 16}));
  EXPECT_DOUBLE_EQ(stack->frame().size.height, 126);
  EXPECT_LE(stack->frame().size.width, 126);

  const auto& rows = stack->subviews();
  // Stops here on a wrong count, because the rows are read by index below.
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(row->frame().origin.x, 0) << row->kind();
  EXPECT_DOUBLE_EQ(rows[0]->frame().origin.y, 0);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_DOUBLE_EQ(rows[i]->frame().origin.y, maxY(*rows[i - 1]) + 8) << "row " << i;
  }
  // The spacer ends at the bottom of the padded area.
  EXPECT_DOUBLE_EQ(maxY(*rows[3]), 126);
  // The spacer's minimum is 0, so this shows that it really took the spare height.
  EXPECT_GT(rows[3]->frame().size.height, 20);

  // The header: the symbol at the headline's size and weight, the title 6 points after it.
  const auto& header = rows[0]->subviews();
  ASSERT_EQ(header.size(), 2u);
  const auto symbol = std::dynamic_pointer_cast<ImageView>(header[0]);
  ASSERT_TRUE(symbol);
  const Size symbolSize =
      Graphic::systemNamed("doc.on.clipboard", SymbolConfiguration{17, FontWeight::semibold})
          ->size();
  EXPECT_EQ(symbol->frame().size, symbolSize);
  // The header sets no foreground style, so the symbol falls back to the label colour.
  EXPECT_EQ(symbol->ownTintColor(), Color::label());
  const auto title = std::dynamic_pointer_cast<Label>(header[1]);
  ASSERT_TRUE(title);
  EXPECT_DOUBLE_EQ(title->frame().origin.x, symbolSize.width + 6);
  EXPECT_EQ(title->font(), Font::systemFont(17, FontWeight::semibold));

  const auto date = std::dynamic_pointer_cast<Label>(rows[2]);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->text(), "acum 5 min.");
  EXPECT_EQ(date->font(), Font::systemFont(12));
  EXPECT_EQ(date->textColor(), Color::secondaryLabel());
}

class WidgetLineLimitTest : public testing::TestWithParam<int> {};

TEST_P(WidgetLineLimitTest, LongTextStopsAtItsLineLimit) {
  const int limit = GetParam();
  // Font and padding are set on the stack, so the text has to inherit its 15-point font from
  // there.
  const WidgetView view =
      WidgetView::vStack(HorizontalAlignment::leading, std::nullopt,
                         {WidgetView::text(kLongText).lineLimit(limit), WidgetView::spacer(0)})
          .font(TextStyle::subheadline)
          .padding();
  const auto root = WidgetRenderer(optionsFor(WidgetFamily::systemSmall)).viewTree(view);
  const auto label = std::dynamic_pointer_cast<Label>(content(root)->subviews().at(0));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->numberOfLines(), limit);
  EXPECT_EQ(label->lineBreakMode(), LineBreakMode::truncatingTail);
  const Font font = Font::systemFont(15);
  // The height of one line at the padded width of 126; the label must be exactly limit times as
  // high, so the text has to be long enough to fill every line allowed.
  const double lineHeight = TextMeasurer::shared().measure(kLongText, font, {126, 1}).height;
  EXPECT_NEAR(label->frame().size.height, limit * lineHeight, 0.01);
  EXPECT_LE(label->frame().size.width, 126);
}

INSTANTIATE_TEST_SUITE_P(Limits, WidgetLineLimitTest, testing::Values(3, 2));

TEST(WidgetLayoutTest, TextKeepsTheLinesTheProposedHeightHolds) {
  // The inline accessory is one line high: a three-line limit still shows one line.
  const WidgetView view = WidgetView::text(kLongText).font(TextStyle::caption).lineLimit(3);
  const auto root = WidgetRenderer(optionsFor(WidgetFamily::accessoryInline)).viewTree(view);
  const auto label = std::dynamic_pointer_cast<Label>(content(root));
  ASSERT_TRUE(label);
  // The label carries the number of lines that fit, not the limit that was asked for, so its
  // truncation matches its height. With no padding it gets the whole width, 234.
  EXPECT_EQ(label->numberOfLines(), 1);
  EXPECT_LE(label->frame().size.height, 26);
  EXPECT_DOUBLE_EQ(label->frame().size.width, 234);
}

// Every number of two trees' frames but the widths, with kinds and texts.
void expectSameButWidths(const nlohmann::json& small, const nlohmann::json& medium,
                         const std::string& path) {
  EXPECT_EQ(small["kind"], medium["kind"]) << path;
  // A node without text may have no such entry; value() then gives an empty string, while
  // operator[] on a constant object requires the entry to exist.
  EXPECT_EQ(small.value("text", ""), medium.value("text", "")) << path;
  for (const char* key : {"x", "y", "height"}) {
    EXPECT_EQ(small["frame"][key], medium["frame"][key]) << path << " " << key;
  }
  // Leaves this call on a mismatch, before the loop could index past the shorter list. The callers
  // go on with their other children.
  ASSERT_EQ(small["children"].size(), medium["children"].size()) << path;
  for (std::size_t i = 0; i < small["children"].size(); ++i) {
    // The path grows with each level, so a failure at "root/0/1" names the second child of the
    // first child.
    expectSameButWidths(small["children"][i], medium["children"][i],
                        path + "/" + std::to_string(i));
  }
}

TEST(WidgetLayoutTest, SmallAndMediumDifferOnlyInWidths) {
  const nlohmann::json small =
      WidgetRenderer(optionsFor(WidgetFamily::systemSmall)).tree(clipWidget());
  const nlohmann::json medium =
      WidgetRenderer(optionsFor(WidgetFamily::systemMedium)).tree(clipWidget());
  // Equal heights also rely on the widget's texts being short enough to take the same number of
  // lines at both widths.
  expectSameButWidths(small, medium, "root");
  EXPECT_EQ(small["frame"]["width"], 158);
  EXPECT_EQ(medium["frame"]["width"], 338);
}

// The right edge of what is drawn, in points: the last column with a pixel that is not clear.
double inkRight(const Image& image) {
  // Starting at -1 makes an image with no ink return 0.
  const auto pixels = image.pixels();
  int right = -1;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    // Scans from the right edge down to the best column so far, so each row looks only at columns
    // that could improve the result, and stops at its first hit.
    for (int x = image.pixelWidth() - 1; x > right; --x) {
      // Four bytes a pixel, the alpha last.
      if (pixels[(static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4 + 3] != 0) right = x;
    }
  }
  // The edge is one past the last inked column: column 599 at scale 3 gives 600 / 3 = 200 points.
  return (right + 1) / image.scale();
}

TEST(WidgetTextTest, MarkupInTextIsShownCharacterForCharacter) {
  const std::string markup = "<b>&amp;</b>";
  // No container background here: a filled one would put ink in the last column and hide where the
  // text ends.
  const WidgetView view = WidgetView::text(markup).padding();
  const WidgetRenderer renderer(optionsFor(WidgetFamily::systemMedium));

  const nlohmann::json tree = renderer.tree(view);
  EXPECT_EQ(tree["children"][0]["text"], markup);

  const Size plain = TextMeasurer::shared().measureLine(markup, Font::systemFont(17));
  const auto label = std::dynamic_pointer_cast<Label>(content(renderer.viewTree(view)));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->frame().size, plain);

  // Read as markup it would draw one bold "&", a fraction of the width.
  const std::optional<Image> image = renderer.image(view);
  ASSERT_TRUE(image);
  // The text starts after 16 points of padding; the tolerance covers the space between the last
  // glyph's ink and the end of its advance.
  EXPECT_NEAR(inkRight(*image), 16 + plain.width, 2);
}

// The alpha is the last pair of digits in hex, written in decimal for the pixel check: 1F is 31
// and 3D is 61.
struct BackgroundCase {
  Appearance appearance;
  std::string hex;
  int alpha;
  friend std::ostream& operator<<(std::ostream& out, const BackgroundCase& c) {
    return out << c.hex;
  }
};

class WidgetBackgroundTest : public testing::TestWithParam<BackgroundCase> {};

TEST_P(WidgetBackgroundTest, ContainerBackgroundIsTheTertiaryFill) {
  const WidgetRenderer renderer(optionsFor(WidgetFamily::systemSmall, GetParam().appearance));
  EXPECT_EQ(renderer.tree(clipWidget())["backgroundColor"], GetParam().hex);

  const std::optional<Image> image = renderer.image(clipWidget());
  ASSERT_TRUE(image);
  const auto pixels = image->pixels();
  // The bottom-right corner holds nothing but the background.
  const std::size_t corner =
      (static_cast<std::size_t>(image->pixelHeight() - 2) * image->pixelWidth() +
       image->pixelWidth() - 2) *
      4;
  // Colour at so low an alpha goes through premultiplied bytes, which round it by a few steps.
  EXPECT_NEAR(pixels[corner], 0x76, 4);
  // At alpha 31 a byte of 118 (0x76) premultiplies to 14.3, is stored as 14 and comes back as 14 *
  // 255 / 31 = 115, three steps off.
  EXPECT_NEAR(pixels[corner + 1], 0x76, 4);
  EXPECT_NEAR(pixels[corner + 2], 0x80, 4);
  EXPECT_NEAR(pixels[corner + 3], GetParam().alpha, 1);
}

INSTANTIATE_TEST_SUITE_P(Appearances, WidgetBackgroundTest,
                         testing::Values(BackgroundCase{Appearance::light, "#7676801F", 31},
                                         BackgroundCase{Appearance::dark, "#7676803D", 61}));

TEST(WidgetImageTest, DrawsTheFamilysSizeAtTheScale) {
  for (const WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
    WidgetRenderOptions options = optionsFor(family);
    options.scale = 3;
    const std::optional<Image> image = WidgetRenderer(options).image(clipWidget());
    ASSERT_TRUE(image) << rawValue(family);
    const Size size = widgetDisplaySize(family);
    // At scale 3 the small widget's 158 points become 474 pixels and the medium one's 338 become
    // 1014.
    EXPECT_EQ(image->pixelWidth(), std::lround(size.width * 3)) << rawValue(family);
    EXPECT_EQ(image->pixelHeight(), std::lround(size.height * 3)) << rawValue(family);
    EXPECT_DOUBLE_EQ(image->scale(), 3);
  }
}

TEST(WidgetImageTest, SymbolIsDrawnInTheForegroundColour) {
  const WidgetView view = WidgetView::systemImage("doc.text")
                              .font(40)
                              .foregroundStyle(HierarchicalStyle::secondary)
                              .padding();
  const std::optional<Image> image =
      WidgetRenderer(optionsFor(WidgetFamily::systemSmall)).image(view);
  ASSERT_TRUE(image);
  // Every inked pixel is the secondary label colour (60% grey-blue in light), never black.
  const ColorComponents secondary = Color::secondaryLabel().resolved(Appearance::light);
  const auto pixels = image->pixels();
  int inked = 0;
  for (std::size_t at = 0; at < pixels.size(); at += 4) {
    // Faint edge pixels are left out because their colour is too coarse to compare. From alpha 64
    // up, half a premultiplied step is at most 0.5 * 255 / 64, just under 2, which is the
    // tolerance below.
    if (pixels[at + 3] < 64) continue;
    ++inked;
    EXPECT_NEAR(pixels[at], std::lround(secondary.red * 255), 2);
    EXPECT_NEAR(pixels[at + 2], std::lround(secondary.blue * 255), 2);
  }
  // Without this an empty image would pass, since the loop would have compared nothing.
  EXPECT_GT(inked, 100);
}

}  // namespace
}  // namespace platform
