#pragma once

#include <QString>

#include <string>

// Small helpers that the dump window's source files share: the window, its actions and its
// save.
namespace kavrel::dumpwin::parts {

// The copy formats, in the order of CopyFormat.
inline const char* const kFormatNames[] = {"F0 41 ...", "0xF0, 0x41, ...", "$F0 $41 ..."};

inline QString FromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// "1 message", "2 messages".
inline QString Counted(std::size_t n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace kavrel::dumpwin::parts
