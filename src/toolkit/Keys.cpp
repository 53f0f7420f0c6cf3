/*
 * Translates Qt key events into two independent forms: a Windows virtual-key number naming the
 * key, and the 8-bit characters that a press types. The key number comes from a keypad table tried
 * first for keypad events, then from a main table that also serves as its fallback. The characters
 * come from the key and modifiers for editing keys and Ctrl chords, and from the event's own text
 * for the rest. Nothing is kept between calls.
 */
#include "toolkit/Keys.h"

#include "text/Cp1252.h"

#include <QKeyEvent>

namespace kavrel::tk {

namespace {

// Returns 0 for a key that has no separate keypad code, which sends VirtualKey on to MainKey.
// Keypad 7 gives 0x60 + 7 = 0x67, while keypad Enter, or Home with NumLock off, falls through.
std::uint16_t KeypadKey(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<std::uint16_t>(0x60 + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Asterisk:
        return 0x6A;
    case Qt::Key_Plus:
        return 0x6B;
    case Qt::Key_Minus:
        return 0x6D;
    // The decimal key may arrive as either character, so both give one code.
    case Qt::Key_Period:
    case Qt::Key_Comma:
        return 0x6E;
    case Qt::Key_Slash:
        return 0x6F;
    default:
        return 0;
    }
}

// Keys that are the same on and off the keypad, and the US main-block symbols.
std::uint16_t MainKey(int key) {
    // Qt's values for digits and letters are their ASCII codes, which the virtual-key codes share,
    // so A stays 0x41.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<std::uint16_t>(key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint16_t>(key);
    // Both ranges are contiguous: F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<std::uint16_t>(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, though the physical key is the same.
    case Qt::Key_Backtab:
        return 0x09;
    case Qt::Key_Clear:
        return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return 0x12;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_CapsLock:
        return 0x14;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Print:
        return 0x2C;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Meta:
        return 0x5B;
    case Qt::Key_Menu:
        return 0x5D;
    case Qt::Key_NumLock:
        return 0x90;
    case Qt::Key_ScrollLock:
        return 0x91;
    // Shifted digits report their digit key.
    case Qt::Key_ParenRight:
        return 0x30;
    case Qt::Key_Exclam:
        return 0x31;
    case Qt::Key_At:
        return 0x32;
    case Qt::Key_NumberSign:
        return 0x33;
    case Qt::Key_Dollar:
        return 0x34;
    case Qt::Key_Percent:
        return 0x35;
    case Qt::Key_AsciiCircum:
        return 0x36;
    case Qt::Key_Ampersand:
        return 0x37;
    // Reached only without the keypad modifier, since KeypadKey has already answered 0x6A for the
    // keypad's asterisk; plus, minus, comma, period and slash below split the same way.
    case Qt::Key_Asterisk:
        return 0x38;
    case Qt::Key_ParenLeft:
        return 0x39;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 0xDE;
    default:
        return 0;
    }
}

} // namespace

std::uint16_t VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const std::uint16_t vk = KeypadKey(qtKey))
            return vk;
    }
    return MainKey(qtKey);
}

std::string TypedChars(const QKeyEvent& event) {
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    const bool meta = mods.testFlag(Qt::MetaModifier);

    // These keys are settled before the event text is looked at: a Tab's text is a control
    // character, which the loop at the end would let through as typed.
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return {};
    // With Ctrl these type DEL and line feed, as on Windows.
    case Qt::Key_Backspace:
        return alt || meta ? std::string() : std::string(1, ctrl ? '\x7f' : '\b');
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return alt || meta ? std::string() : std::string(1, ctrl ? '\n' : '\r');
    case Qt::Key_Escape:
        return alt || meta ? std::string() : std::string(1, '\x1b');
    default:
        break;
    }
    // Ctrl+Alt is how AltGr arrives on some systems: it types what its text says.
    if (ctrl && !alt) {
        // Computed from the key, not the text, so Shift or the form of the text makes no
        // difference: Ctrl+C gives 'C' - 'A' + 1 = 3.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return std::string(1, static_cast<char>(key - Qt::Key_A + 1));
        if (key == Qt::Key_BracketLeft)
            return std::string(1, '\x1b');
        return {};
    }
    // Ctrl together with Alt passes this test, so AltGr characters reach the text below.
    if ((alt && !ctrl) || meta)
        return {};

    std::string out;
    // Decoding to whole code points makes a surrogate pair count as one character, adding at most
    // one byte. Control characters below 0x20 are kept as they are; 0x7F and other unprintable
    // ones are dropped, so DEL comes only from Ctrl+Backspace above.
    for (const uint cp : event.text().toUcs4()) {
        if (cp < 0x20)
            out.push_back(static_cast<char>(cp));
        else if (cp != 0x7F && QChar::isPrint(cp))
            out.push_back(text::UnicodeToCp1252(cp));
    }
    return out;
}

} // namespace kavrel::tk
