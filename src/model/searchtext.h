#pragma once

// Station names as the search field compares them.
#include <QString>
#include <QStringView>

namespace tunemark {

// The text with case and accents out of the way: compatibility decomposition, combining marks
// dropped, case folded. "Café Ünïcode" and "cafe unicode" fold to the same text, so a plain
// substring test of folded texts finds a name whatever way it was typed.
QString foldedForSearch(QStringView text);

} // namespace tunemark
