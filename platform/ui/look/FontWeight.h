#pragma once

namespace platform {

// The system font's weights, lightest first.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

}  // namespace platform
