/*
 * Checks the widget's layout by turning its view tree into lines of text and comparing them with
 * expected lists. The drawn helper installs a widget family, builds the view for an optional clip
 * and passes its body to describe, which walks the nodes. The tests go through the home screen and
 * lock screen families with and without a clip, then the bundle's configuration, which receives
 * its entry as JSON.
 */
#include "TandrelWidget/TandrelWidgetView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TandrelWidget/TandrelWidget.h"
#include "TandrelWidget/TandrelWidgetBundle.h"
#include "platform/widgets/WidgetEnvironment.h"
#include "store/AppGroup.h"

namespace widget {
namespace {

using platform::WidgetFamily;
using platform::WidgetNode;
using platform::WidgetView;

// The clip's creation time. drawn dates the entry 60 seconds later, so a relative date of
// 800000000 shows that the view uses the clip's time and not the entry's.
constexpr double kCopiedAt = 800'000'000;

// Overloads of name turn platform enums into the words used in the expected lines. A value outside
// the listed cases becomes "?", which makes the comparison fail visibly instead of passing
// unnoticed.
const char* name(platform::TextStyle style) {
  switch (style) {
    case platform::TextStyle::headline: return "headline";
    case platform::TextStyle::subheadline: return "subheadline";
    case platform::TextStyle::caption: return "caption";
    case platform::TextStyle::caption2: return "caption2";
  }
  return "?";
}

const char* name(platform::HierarchicalStyle style) {
  switch (style) {
    case platform::HierarchicalStyle::primary: return "primary";
    case platform::HierarchicalStyle::secondary: return "secondary";
    case platform::HierarchicalStyle::tertiary: return "tertiary";
  }
  return "?";
}

const char* name(platform::HorizontalAlignment alignment) {
  switch (alignment) {
    case platform::HorizontalAlignment::leading: return "leading";
    case platform::HorizontalAlignment::center: return "center";
    case platform::HorizontalAlignment::trailing: return "trailing";
  }
  return "?";
}

// One line per node, depth first, indented by depth: what it is, then what was said of it.
void describe(const WidgetView& view, int depth, std::vector<std::string>& lines) {
  const WidgetNode& node = view.node();
  // Two spaces per level: a node at depth 2, such as the symbol inside the header row, starts with
  // four.
  std::string line(std::size_t(depth) * 2, ' ');
  // Spacing is written only when the node sets it, and as a whole number, so 6.0 becomes " 6" and
  // a fraction would be dropped.
  const auto spacing = [&] { return node.spacing ? " " + std::to_string(int(*node.spacing)) : ""; };
  switch (node.kind) {
    case WidgetNode::Kind::vStack:
      line += std::string("vstack ") + name(node.horizontalAlignment) + spacing();
      break;
    case WidgetNode::Kind::hStack:
      line += std::string("hstack ") +
              (node.verticalAlignment == platform::VerticalAlignment::center ? "center" : "other") +
              spacing();
      break;
    case WidgetNode::Kind::spacer: line += "spacer " + std::to_string(int(node.minLength)); break;
    case WidgetNode::Kind::text: line += "text '" + node.text + "'"; break;
    case WidgetNode::Kind::dateText:
      line += "relative date " + std::to_string(std::int64_t(node.date.sinceReferenceDate));
      break;
    case WidgetNode::Kind::systemImage: line += "symbol " + node.text; break;
  }
  // From here the attributes are added in a fixed order: font, foreground style, line limit,
  // padding, frame, background. The expected strings depend on it, so a new attribute needs a
  // settled place. A font prints its style name if it has one, otherwise its size, as in " 8pt".
  if (node.font) {
    line += node.font->style ? std::string(" ") + name(*node.font->style)
                             : " " + std::to_string(int(node.font->pointSize)) + "pt";
  }
  if (node.foregroundStyle) line += std::string(" ") + name(*node.foregroundStyle);
  if (node.lineLimit) line += " lines " + std::to_string(*node.lineLimit);
  // Only the presence of padding is recorded, so a changed amount would not alter the line.
  if (node.padding) line += " padded";
  if (node.frame) {
    line += std::string(" frame ") + (node.frame->maxWidthInfinity ? "max " : "") +
            name(node.frame->alignment);
  }
  if (node.containerBackground) line += " on tertiary fill";
  // The parent's line goes in before its children are visited, so the list reads from top to
  // bottom like the layout.
  lines.push_back(line);
  for (const WidgetView& child : node.children) describe(child, depth + 1, lines);
}

std::vector<std::string> describe(const WidgetView& view) {
  std::vector<std::string> lines;
  describe(view, 0, lines);
  return lines;
}

store::ClipItem clip(store::ClipKind kind, std::optional<std::string> text = std::nullopt) {
  store::ClipItem item;
  item.kind = kind;
  item.text = std::move(text);
  item.createdAt = platform::Date{kCopiedAt};
  // A file clip made without text has only this name to show, and the title test expects it as the
  // title.
  if (kind == store::ClipKind::file) item.originalFileName = "raport.pdf";
  return item;
}

std::vector<std::string> drawn(WidgetFamily family, std::optional<store::ClipItem> item) {
  // The scope is a named local so that the family stays installed until body() has run and the
  // tree has been described.
  const platform::WidgetEnvironment::Scope environment({family});
  return describe(TandrelWidgetView(ClipEntry{platform::Date{kCopiedAt + 60}, item}).body());
}

TEST(TandrelWidgetViewTest, TheHomeScreenLayoutWithAndWithoutAClip) {
  // Without a clip, the small layout shows a hint and the App Group identifier under the header.
  // The identifier is read from the store's code, so the expected line follows it if it changes.
  EXPECT_EQ(drawn(WidgetFamily::systemSmall, std::nullopt),
            (std::vector<std::string>{
                "vstack leading 6 padded frame max leading",
                "  hstack center 6",
                "    symbol doc.on.clipboard",
                "    text 'Tandrel' headline",
                "  text 'Niciun element copiat' subheadline secondary",
                "  text '" + store::appGroupIdentifier() + "' 8pt tertiary",
                "  spacer 0",
            }));
  // With a clip, the symbol follows its kind, the hint gives way to the title, and the identifier
  // gives way to the relative date. Both layouts have seven lines.
  EXPECT_EQ(drawn(WidgetFamily::systemSmall, clip(store::ClipKind::text, "Bună ziua")),
            (std::vector<std::string>{
                "vstack leading 6 padded frame max leading",
                "  hstack center 6",
                "    symbol doc.text",
                "    text 'Tandrel' headline",
                "  text 'Bună ziua' subheadline lines 3",
                "  relative date 800000000 caption2 secondary",
                "  spacer 0",
            }));
}

TEST(TandrelWidgetViewTest, EachKindHasItsSymbolAndTitleInEveryFamily) {
  // One clip with the symbol and title expected for it; the same title is then looked for in the
  // small, rectangular and inline layouts.
  struct Case {
    std::optional<store::ClipItem> item;
    std::string symbol;
    std::string title;
  };
  const Case cases[] = {
      {clip(store::ClipKind::link, "https://example.com/a?b=1&c=<2>"), "link",
       "https://example.com/a?b=1&c=<2>"},
      {clip(store::ClipKind::image), "photo", "Imagine"},
      {clip(store::ClipKind::video), "video", "Video"},
      {clip(store::ClipKind::file), "doc", "raport.pdf"},
      // Markup characters are shown as they are.
      {clip(store::ClipKind::text, "<b>bold</b> &amp; *x*"), "doc.text", "<b>bold</b> &amp; *x*"},
  };
  for (const Case& c : cases) {
    const auto home = drawn(WidgetFamily::systemSmall, c.item);
    // Index 2 is the symbol in the header row and index 4 the title below it; 0 and 1 are the two
    // stacks and 3 is the app name. Adding a node near the top shifts these.
    EXPECT_EQ(home[2], "    symbol " + c.symbol);
    EXPECT_EQ(home[4], "  text '" + c.title + "' subheadline lines 3");
    EXPECT_EQ(drawn(WidgetFamily::accessoryRectangular, c.item),
              (std::vector<std::string>{"vstack leading 2", "  text 'Tandrel' caption2 secondary",
                                        "  text '" + c.title + "' caption lines 2"}));
    // The inline family gives a single text node with no stack, font or line limit.
    EXPECT_EQ(drawn(WidgetFamily::accessoryInline, c.item),
              std::vector<std::string>{"text '" + c.title + "'"});
  }
}

TEST(TandrelWidgetViewTest, TheLockScreenEmptyStates) {
  EXPECT_EQ(drawn(WidgetFamily::accessoryRectangular, std::nullopt),
            (std::vector<std::string>{"vstack leading 2", "  text 'Tandrel' caption2 secondary",
                                      "  text 'Nimic copiat' caption lines 2"}));
  // With no clip, the inline layout falls back to the app name, while the rectangular one keeps
  // the name and adds a message under it.
  EXPECT_EQ(drawn(WidgetFamily::accessoryInline, std::nullopt),
            std::vector<std::string>{"text 'Tandrel'"});
}

TEST(TandrelWidgetViewTest, MediumIsSmallInAWiderSpace) {
  // The 500-character text would expose a medium layout that cut or limited the title differently
  // from the small one.
  for (const auto& item : {std::optional<store::ClipItem>(),
                           std::optional(clip(store::ClipKind::text, std::string(500, 'x')))}) {
    EXPECT_EQ(drawn(WidgetFamily::systemMedium, item), drawn(WidgetFamily::systemSmall, item));
  }
}

TEST(TandrelWidgetViewTest, TheBundleDeclaresOneWidgetOnTheTertiaryFillInFourFamilies) {
  const auto widgets = TandrelWidgetBundle().body();
  ASSERT_EQ(widgets.size(), 1u);
  const platform::WidgetConfiguration configuration = widgets[0]->body();
  EXPECT_EQ(configuration.kind(), "TandrelWidget");
  EXPECT_EQ(configuration.displayName(), "Tandrel");
  EXPECT_EQ(configuration.descriptionText(), "Ultimul element copiat.");
  // The vector comparison covers the order of the families as well as their number.
  EXPECT_EQ(configuration.families(),
            (std::vector<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                       WidgetFamily::accessoryRectangular,
                                       WidgetFamily::accessoryInline}));
  const nlohmann::json entry = ClipEntry{platform::Date{kCopiedAt}, std::nullopt}.toJson();
  for (const WidgetFamily family : configuration.families()) {
    // No family is installed by the test at this point, so content has to take it from the context
    // passed in and make it available to the view itself.
    const auto view = configuration.content(entry, {family});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->node().containerBackground, platform::FillStyle::tertiary);
    // The family reached the view through the environment.
    const platform::WidgetEnvironment::Scope installed({family});
    // Only the line counts are compared, because the configured view's root also carries the
    // container background, which body() alone lacks. For an empty entry the counts are 7 for
    // small and medium, 3 for rectangular and 1 for inline, so they still show a wrong family in
    // most mix-ups.
    EXPECT_EQ(describe(*view).size(),
              describe(TandrelWidgetView(*ClipEntry::fromJson(entry)).body()).size());
  }
  // An entry that cannot be read back from its JSON yields no view, instead of a view with made-up
  // values.
  EXPECT_FALSE(configuration.content({{"date", "soon"}}, {WidgetFamily::systemSmall}));
}

}  // namespace
}  // namespace widget
