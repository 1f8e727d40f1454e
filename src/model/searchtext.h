#pragma once

// Station names as the search field compares them.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

namespace tunemark {

// The text with case and accents out of the way: compatibility decomposition, combining marks
// dropped, case folded. "Café Ünïcode" and "cafe unicode" fold to the same text, so a plain
// substring test of folded texts finds a name whatever way it was typed.
QString foldedForSearch(QStringView text);

// The name's bytes (UTF-8, or another code page as displayText reads it) folded the same way,
// appended as UTF-8. An ASCII name is only lowered, without a QString.
void appendFoldedForSearch(QByteArrayView name, std::vector<char>& out);

} // namespace tunemark
