#pragma once

namespace platform {

// Natural is left for the left-to-right text the keyboard shows.
enum class TextAlignment { natural, left, center, right };

}  // namespace platform
