#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/ui/geometry/Size.h"

namespace platform {

// Where and how large the host shows a widget: two home-screen sizes and two lock-screen
// accessories.
enum class WidgetFamily { systemSmall, systemMedium, accessoryRectangular, accessoryInline };

inline constexpr std::array<WidgetFamily, 4> kAllWidgetFamilies = {
    WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::accessoryRectangular,
    WidgetFamily::accessoryInline};

// "systemSmall", ...: the case names.
std::string_view rawValue(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyFromRawValue(std::string_view name);

// The space the host gives a family on the device's screen (a phone 390 points wide), in points.
Size widgetDisplaySize(WidgetFamily family);

}  // namespace platform
