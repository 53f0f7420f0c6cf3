#pragma once

// What the window's code and its layout table (MainLayout.cpp) share.

#include "notation/Notation.h"

#include <QColor>
#include <string>

namespace kavrel::tk {
class Label;
}

namespace kavrel::window {

inline QColor ToColor(notation::Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// Screen readers read a label's accessible name instead of its text, so a read-only display is
// named by what it is followed by what it shows now.
inline constexpr const char* kNoteNameWhat = "Note name";
inline constexpr const char* kBin16What = "16-bit binary";
inline constexpr const char* kBin14What = "14-bit binary";

// Shows the value in the display and names the display for screen readers.
void ShowValue(tk::Label* display, const char* what, const std::string& value);

} // namespace kavrel::window
