/*
 * Lays out one clip entry for the family the widget is drawn in. The constructor fixes the family
 * and the entry, and body() picks one of three layouts from them. Each layout handles an entry
 * without a clip itself, so none of them needs a check beforehand.
 */
#include "TandrelWidget/TandrelWidgetView.h"

#include "platform/widgets/WidgetEnvironment.h"
#include "store/AppGroup.h"

namespace widget {

using platform::HierarchicalStyle;
using platform::HorizontalAlignment;
using platform::TextStyle;
using platform::WidgetFamily;
using platform::WidgetView;

namespace {

constexpr const char* kProductName = "Tandrel";

const char* headerSymbol(const std::optional<store::ClipItem>& item) {
  // No clip gets the same symbol as the fallback after the switch, which is reached only by a kind
  // outside the listed cases.
  if (!item) return "doc.on.clipboard";
  switch (item->kind) {
    case store::ClipKind::text: return "doc.text";
    case store::ClipKind::link: return "link";
    case store::ClipKind::image: return "photo";
    case store::ClipKind::video: return "video";
    case store::ClipKind::file: return "doc";
  }
  return "doc.on.clipboard";
}

}  // namespace

// The family is read once, here, so the widget environment has to be in place before the view is
// constructed; body() does not look at it again.
TandrelWidgetView::TandrelWidgetView(ClipEntry shown)
    : family(platform::WidgetEnvironment::current().widgetFamily), entry(std::move(shown)) {}

WidgetView TandrelWidgetView::body() const {
  switch (family) {
    case WidgetFamily::accessoryRectangular: return rectangularLayout();
    case WidgetFamily::accessoryInline: return inlineLayout();
    case WidgetFamily::systemSmall:
    // Both home-screen sizes leave the switch for the shared layout, as would a family not named
    // here.
    case WidgetFamily::systemMedium: break;
  }
  return systemLayout();
}

WidgetView TandrelWidgetView::systemLayout() const {
  std::vector<WidgetView> children;
  children.push_back(WidgetView::hStack(
      platform::VerticalAlignment::center, 6,
      {WidgetView::systemImage(headerSymbol(entry.item)),
       WidgetView::text(kProductName).font(TextStyle::headline)}));
  // Either branch adds two lines, so the stack holds four children with a clip or without one:
  // header, two lines, spacer.
  if (entry.item) {
    children.push_back(
        WidgetView::text(entry.item->displayTitle()).font(TextStyle::subheadline).lineLimit(3));
    // The creation date is passed as a date with the relative style, so this code never words the
    // age itself.
    children.push_back(WidgetView::text(entry.item->createdAt, platform::TextDateStyle::relative)
                           .font(TextStyle::caption2)
                           .foregroundStyle(HierarchicalStyle::secondary));
  } else {
    children.push_back(WidgetView::text("Niciun element copiat")
                           .font(TextStyle::subheadline)
                           .foregroundStyle(HierarchicalStyle::secondary));
    children.push_back(WidgetView::text(store::appGroupIdentifier())
                           .font(8)
                           .foregroundStyle(HierarchicalStyle::tertiary));
  }
  // Keeps the content at the top.
  children.push_back(WidgetView::spacer(0));
  return WidgetView::vStack(HorizontalAlignment::leading, 6, std::move(children))
      .padding()
      .frame(platform::FlexibleFrame{true, HorizontalAlignment::leading});
}

// The title and the empty-state text share one slot, cut at two lines where the home screen allows
// three.
WidgetView TandrelWidgetView::rectangularLayout() const {
  return WidgetView::vStack(
      HorizontalAlignment::leading, 2,
      {WidgetView::text(kProductName)
           .font(TextStyle::caption2)
           .foregroundStyle(HierarchicalStyle::secondary),
       WidgetView::text(entry.item ? entry.item->displayTitle() : "Nimic copiat")
           .font(TextStyle::caption)
           .lineLimit(2)});
}

// A single text without symbol or styling; with no clip the product name takes the title's place.
WidgetView TandrelWidgetView::inlineLayout() const {
  return WidgetView::text(entry.item ? entry.item->displayTitle() : kProductName);
}

}  // namespace widget
