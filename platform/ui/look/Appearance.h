#pragma once

namespace platform {

// The system-wide light or dark look; dynamic colours resolve against it.
enum class Appearance { light, dark };

}  // namespace platform
