/*
 * Turns one clip entry into a tree of view values, laid out by widget family. The constructor
 * fixes the family once, and body() then picks one of three layouts from it. Each layout reads
 * entry.item, and its absence selects the empty state.
 */
#include "TandrelWidget/TandrelWidgetView.h"

#include "platform/foundation/UnicodeText.h"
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

std::string_view headerSymbol(const std::optional<store::ClipItem>& item) {
  return item ? store::symbolName(item->kind) : "doc.on.clipboard";
}

}  // namespace

// The family is read here, not in body(), so the widget environment has to be in place before
// construction, and a later change to it does not reach this view.
TandrelWidgetView::TandrelWidgetView(ClipEntry shown)
    : family(platform::WidgetEnvironment::current().widgetFamily), entry(std::move(shown)) {}

// The layouts below do not apply this cut: they pass displayTitle() on as it is, and lineLimit
// bounds lines, not bytes. An entry's title therefore has to be shortened before it gets here.
std::size_t TandrelWidgetView::drawnTitleBytes(std::string_view title) {
  return platform::UnicodeText::printingPrefixBytes(title, kDrawnPrintingCharacters,
                                                    kMostDrawnTitleBytes);
}

WidgetView TandrelWidgetView::body() const {
  switch (family) {
    case WidgetFamily::accessoryRectangular: return rectangularLayout();
    case WidgetFamily::accessoryInline: return inlineLayout();
    case WidgetFamily::systemSmall:
    case WidgetFamily::systemMedium: break;
  }
  // Both system sizes share this layout, and a family value outside the listed cases also ends
  // here.
  return systemLayout();
}

WidgetView TandrelWidgetView::systemLayout() const {
  std::vector<WidgetView> children;
  children.push_back(WidgetView::hStack(
      platform::VerticalAlignment::center, 6,
      {WidgetView::systemImage(std::string(headerSymbol(entry.item))),
       WidgetView::text(kProductName).font(TextStyle::headline)}));
  if (entry.item) {
    children.push_back(
        WidgetView::text(entry.item->displayTitle()).font(TextStyle::subheadline).lineLimit(3));
    // Hands over the timestamp itself with a relative style, so no elapsed time is worked out
    // here.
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
  // Padding comes before the frame, so the frame encloses the already padded stack.
  return WidgetView::vStack(HorizontalAlignment::leading, 6, std::move(children))
      .padding()
      .frame(platform::FlexibleFrame{true, HorizontalAlignment::leading});
}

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

WidgetView TandrelWidgetView::inlineLayout() const {
  // A single text: the product name appears only when there is no clip.
  return WidgetView::text(entry.item ? entry.item->displayTitle() : kProductName);
}

}  // namespace widget
