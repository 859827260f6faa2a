#include "platform/widgets/WidgetFamily.h"

namespace platform {
namespace {

struct FamilyFacts {
  WidgetFamily family;
  std::string_view name;
  // In points: the medium width of 338 is two small widths of 158 plus a gap of 22.
  Size size;
};

// On a phone kPhoneScreenWidth points wide: two small widgets and the gap between them make one
// medium one.
constexpr FamilyFacts kFamilies[] = {
    {WidgetFamily::systemSmall, "systemSmall", {158, 158}},
    {WidgetFamily::systemMedium, "systemMedium", {338, 158}},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular", {160, 72}},
    {WidgetFamily::accessoryInline, "accessoryInline", {234, 26}},
};

}  // namespace

std::string_view rawValue(WidgetFamily family) {
  for (const FamilyFacts& facts : kFamilies) {
    if (facts.family == family) return facts.name;
  }
  return "";
}

// The match is exact and case-sensitive; an unknown or empty name gives nullopt.
std::optional<WidgetFamily> widgetFamilyFromRawValue(std::string_view name) {
  for (const FamilyFacts& facts : kFamilies) {
    if (facts.name == name) return facts.family;
  }
  return std::nullopt;
}

Size widgetDisplaySize(WidgetFamily family) {
  for (const FamilyFacts& facts : kFamilies) {
    if (facts.family == family) return facts.size;
  }
  return {};
}

}  // namespace platform
