#pragma once

namespace keyboard {

// The letter layout of the letters page.
enum class KeyboardLanguage { latin, cyrillic };

}  // namespace keyboard
