#pragma once

#include <cairo.h>

#include "platform/ui/geometry/Rect.h"

namespace platform {

// Internal to platform/ui. Adds `rect` with its corners rounded by `radius` (kept to half the
// shorter side, so a large radius makes a capsule) to the current path of `cr`.
void addRoundedRect(cairo_t* cr, const Rect& rect, double radius);

}  // namespace platform
