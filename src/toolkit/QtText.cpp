/*
 * Converts between the program's Windows-1252 bytes and Qt's UTF-16. Codes below 0x80 and from
 * 0xA0 to 0xFF are equal in both, so other codes alone need the Cp1252 functions. Narrow runs both
 * directions, but just when a character would be lost.
 */
#include "toolkit/QtText.h"

#include "text/Cp1252.h"

namespace kavrel::tk {

// Both directions write straight into a buffer of the final size: a pasted text can be
// megabytes long.
QString ToQt(const std::string& s) {
    QString out(static_cast<qsizetype>(s.size()), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        *to++ = byte < 0x80 || byte >= 0xA0 ? char16_t{byte}
                                            : static_cast<char16_t>(text::Cp1252ToUnicode(byte));
    }
    return out;
}

std::string FromQt(const QString& s) {
    const qsizetype n = s.size();
    std::string out(static_cast<std::size_t>(n), '\0');
    const auto* from = reinterpret_cast<const char16_t*>(s.utf16());
    std::size_t length = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = from[i];
        if (cp >= 0x80 && (cp < 0xA0 || cp > 0xFF)) {
            if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(from[i + 1]))
                cp = QChar::surrogateToUcs4(static_cast<char16_t>(cp), from[++i]);
            out[length++] = text::UnicodeToCp1252(cp);
        } else {
            out[length++] = static_cast<char>(static_cast<unsigned char>(cp)); // the same code
        }
    }
    // A surrogate pair takes two units but gives one byte, so the text can be shorter than its
    // buffer.
    out.resize(length);
    return out;
}

QString Narrow(const QString& s) {
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // A typed question mark is 0x3F and fails the range test, so a '?' here means a
        // replacement.
        if (u >= 0x80 && (u < 0xA0 || u > 0xFF) && text::UnicodeToCp1252(u) == '?')
            return ToQt(FromQt(s));
    }
    return s;
}

} // namespace kavrel::tk
