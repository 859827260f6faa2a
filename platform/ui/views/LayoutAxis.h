#pragma once

namespace platform {

enum class LayoutAxis { horizontal, vertical };

}  // namespace platform
