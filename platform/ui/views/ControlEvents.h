#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace platform {

// What happened to a control, as a set: actions are added for one or several events at once.
//  - touchDown: a finger lands on the control.
//  - touchDragInside / touchDragOutside: it moves while inside / outside the control's touch area
//    (the bounds grown by kTouchSlop on every side, so a finger that slides a little off the key
//    still counts as inside).
//  - touchDragExit / touchDragEnter: it crosses that area's edge outward / inward.
//  - touchUpInside / touchUpOutside: it lifts inside / outside that area.
//  - touchCancel: the system took the touch away (a gesture recogniser began, the view went).
enum class ControlEvents : std::uint32_t {
  none = 0,
  touchDown = 1u << 0,
  touchDownRepeat = 1u << 1,
  touchDragInside = 1u << 2,
  touchDragOutside = 1u << 3,
  touchDragEnter = 1u << 4,
  touchDragExit = 1u << 5,
  touchUpInside = 1u << 6,
  touchUpOutside = 1u << 7,
  touchCancel = 1u << 8,
};

constexpr ControlEvents operator|(ControlEvents a, ControlEvents b) {
  return static_cast<ControlEvents>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool intersects(ControlEvents a, ControlEvents b) {
  return (static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b)) != 0;
}

// Every single event with its name, in the order above (for logs and printed view trees).
inline constexpr std::array<std::pair<ControlEvents, std::string_view>, 9> kNamedControlEvents{{
    {ControlEvents::touchDown, "touchDown"},
    {ControlEvents::touchDownRepeat, "touchDownRepeat"},
    {ControlEvents::touchDragInside, "touchDragInside"},
    {ControlEvents::touchDragOutside, "touchDragOutside"},
    {ControlEvents::touchDragEnter, "touchDragEnter"},
    {ControlEvents::touchDragExit, "touchDragExit"},
    {ControlEvents::touchUpInside, "touchUpInside"},
    {ControlEvents::touchUpOutside, "touchUpOutside"},
    {ControlEvents::touchCancel, "touchCancel"},
}};

}  // namespace platform
