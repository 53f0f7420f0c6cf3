#include "toolkit/QtText.h"

#include "text/Cp1252.h"

namespace kavrel::tk {

QString ToQt(const std::string& s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (char c : s)
        out.append(
            QChar(static_cast<char16_t>(text::Cp1252ToUnicode(static_cast<unsigned char>(c)))));
    return out;
}

std::string FromQt(const QString& s) {
    std::string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (const uint cp : s.toUcs4())
        out.push_back(text::UnicodeToCp1252(cp));
    return out;
}

} // namespace kavrel::tk
