#pragma once

#include <Qt>
#include <cstdint>
#include <string>

class QKeyEvent;

namespace kavrel::tk {

// The Windows virtual-key code of a Qt key, as the key-released event reports it: the same
// code for small and capital letters, shifted US symbols reported as their unshifted key,
// keypad digits and operators by their keypad codes (Qt::KeypadModifier). 0 when the key
// has no code.
std::uint16_t VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The 8-bit characters a key press types, in order; empty when it types none (arrows,
// Delete, Tab, function keys, Alt chords and the Ctrl chords not listed here...). Backspace
// is 8, Ctrl+Backspace 127, Enter 13, Ctrl+Enter 10, Escape and Ctrl+[ 27, and Ctrl+letter
// is letter-'A'+1 (Ctrl+V is 22) whether the event carries the control character as its
// text or the plain letter.
std::string TypedChars(const QKeyEvent& event);

} // namespace kavrel::tk
