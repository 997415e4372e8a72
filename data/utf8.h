// UTF-8 text from the database to QString and back, exactly: a leading
// U+FEFF is a character of the stored text, not a byte-order mark to drop
// (QString::fromUtf8 drops it).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace qu {

QString fromUtf8(std::string_view utf8);
inline std::string toUtf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace qu
