#pragma once

#include <QList>
#include <QString>
#include <string>

namespace kavrel::tk {

// The program's text is Windows-1252; Qt's is Unicode. Every byte has a character, so
// ToQt is lossless; FromQt turns characters Windows-1252 cannot hold into "?".
QString ToQt(const std::string& s);
std::string FromQt(const QString& s);

// ToQt(FromQt(s)): the text as the program holds it. Without a copy when every character
// has a Windows-1252 code, as a long paste usually has.
QString Narrow(const QString& s);

} // namespace kavrel::tk
