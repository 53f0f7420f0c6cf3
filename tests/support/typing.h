#pragma once

#include "text/Cp1252.h"

#include <QString>
#include <QTest>
#include <QWidget>
#include <string>

namespace kavrel::testing {

// The key event that types one 8-bit character code: printable characters with their key,
// Backspace, Enter, Escape and Tab as those keys, other codes 1-26 as Ctrl+letter, the
// remaining control codes as a key event carrying only the character, 127 as Delete.
struct KeyStroke {
    int key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
};

inline KeyStroke StrokeFor(unsigned char c) {
    KeyStroke k;
    k.text = QString(QChar(static_cast<char16_t>(text::Cp1252ToUnicode(c))));
    switch (c) {
    case 8:
        k.key = Qt::Key_Backspace;
        break;
    case 9:
        k.key = Qt::Key_Tab;
        break;
    case 13:
        k.key = Qt::Key_Return;
        break;
    case 27:
        k.key = Qt::Key_Escape;
        break;
    case 127:
        k.key = Qt::Key_Delete;
        break;
    default:
        if (c >= 1 && c <= 26) {
            k.key = Qt::Key_A + c - 1;
            k.modifiers = Qt::ControlModifier;
        } else if (c >= 32 && k.text[0].unicode() <= 0xFF) {
            k.key = k.text[0].toUpper().unicode();
        }
        break;
    }
    return k;
}

inline void TypeCode(QWidget* target, unsigned char c) {
    const KeyStroke k = StrokeFor(c);
    QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(k.key), k.text, k.modifiers);
}

inline void TypeCodes(QWidget* target, const std::string& codes) {
    for (char c : codes)
        TypeCode(target, static_cast<unsigned char>(c));
}

} // namespace kavrel::testing
