#pragma once

namespace keyboard {

// Letter case: lower case; the next letter upper case, then back; caps lock.
enum class ShiftState { lower, shiftOnce, locked };

}  // namespace keyboard
