// Splitting the ticker document into items.
#include "news/tickerdocument.h"

#include "model/netutils.h"

namespace tunemark {

std::optional<QStringList> tickerItems(QByteArrayView body) {
    if (body.isEmpty())
        return std::nullopt;
    // Decoding the whole document at once keeps the choice of character set one for all lines;
    // CR and LF mean the same in both.
    const QString text = displayText(body);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        QString line = text.sliced(start, end - start);
        if (line == u"REG") {
            lines.clear();
        } else if (lines.size() < TickerItemLimit) {
            line.truncate(TickerItemLength);
            lines.append(std::move(line));
        }
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

} // namespace tunemark
