#pragma once

namespace platform {

// The width of the device's phone in points, portrait: what an input view is laid out to when its
// host says nothing else, and what the widgets' sizes are measured against.
inline constexpr double kPhoneScreenWidth = 390;

}  // namespace platform
