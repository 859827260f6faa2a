#pragma once

namespace platform {

// How text that does not fit ends: words wrap onto further lines while lines are allowed, and the
// last line shown is cut at its end with "…" (truncatingTail) or just cut off (clipping).
enum class LineBreakMode { truncatingTail, clipping };

}  // namespace platform
