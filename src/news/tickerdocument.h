#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <optional>

// The news ticker's document: plain text, one item a line.
namespace tunemark {

// Lines past this are dropped and long lines cut: the panel shows one short line at a time, and
// an outsized document must not cost memory or paint time.
inline constexpr int TickerItemLimit = 1000;
inline constexpr int TickerItemLength = 500;

// The items of a document, decoded as UTF-8 when valid, else Windows-1252. Lines end at CR, LF
// or CR LF; a final line break adds no item, an empty line inside is an empty item. The last line
// that is exactly "REG" drops itself and everything before it. A document that leaves nothing
// gives one empty item. Nothing at all for a body of zero bytes: the items shown stay.
std::optional<QStringList> tickerItems(QByteArrayView body);

} // namespace tunemark
