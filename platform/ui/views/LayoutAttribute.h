#pragma once

namespace platform {

// The edges, extents and centres of a view's frame that a constraint can relate. Leading and
// trailing are left and right: the keyboard lays out left to right in every language it types.
enum class LayoutAttribute { leading, trailing, top, bottom, width, height, centerX, centerY };

}  // namespace platform
