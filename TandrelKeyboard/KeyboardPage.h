/*
 * Names the three pages whose key rows the keyboard can show.
 */
#pragma once

namespace keyboard {

enum class KeyboardPage { letters, numbers, symbols };

}  // namespace keyboard
