#include "transfer/transferoffer.h"

#include "model/singlelinetext.h"

#include <QFileInfo>
#include <QHostAddress>

#include <limits>

namespace tunemark {
namespace {

constexpr QByteArrayView keyword = "DCC SEND ";

// A whole unsigned decimal number: digits only, no sign, no blank; nothing on overflow.
std::optional<quint64> readDecimal(QByteArrayView text) {
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Cuts the text up to the next blank off the front of rest; nothing when there is no blank.
std::optional<QByteArrayView> takeField(QByteArrayView& rest) {
    const qsizetype blank = rest.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    const QByteArrayView field = rest.first(blank);
    rest = rest.sliced(blank + 1);
    return field;
}

} // namespace

QString TransferOffer::dottedAddress() const {
    return QHostAddress(quint32(address)).toString();
}

std::optional<TransferOffer> parseTransferOffer(QByteArrayView text) {
    // The keyword is found in an upper-cased copy, whose bytes stand where the message's do
    // (only ASCII letters change); the fields are read from the message as it was sent, so a
    // name keeps its case on file systems that keep it.
    const qsizetype at = text.toByteArray().toUpper().indexOf(keyword);
    if (at < 0)
        return std::nullopt;
    QByteArrayView rest = text.sliced(at + keyword.size());

    TransferOffer offer;
    if (rest.startsWith('"')) {
        // The quoted form other clients use for names with blanks: the name ends at the next
        // quote, and the blank after it separates the address as usual.
        const qsizetype close = rest.indexOf('"', 1);
        if (close < 0 || close + 1 >= rest.size() || rest[close + 1] != ' ')
            return std::nullopt;
        offer.fileName = rest.sliced(1, close - 1).toByteArray();
        rest = rest.sliced(close + 2);
    } else {
        const auto name = takeField(rest);
        if (!name)
            return std::nullopt;
        offer.fileName = name->toByteArray();
    }
    const auto address = takeField(rest);
    const auto port = takeField(rest);
    if (offer.fileName.isEmpty() || !address || !port)
        return std::nullopt;

    const auto addressValue = readDecimal(*address);
    const auto portValue = readDecimal(*port);
    const auto sizeValue = readDecimal(rest); // the whole remainder
    if (!addressValue || !portValue || *portValue == 0 || *portValue > 65535 || !sizeValue ||
        *sizeValue == 0 || *sizeValue > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    offer.address = std::uint32_t(*addressValue);
    offer.port = quint16(*portValue);
    offer.size = qint64(*sizeValue);
    return offer;
}

QByteArray buildTransferOffer(QByteArrayView fileName, std::uint32_t address, quint16 port,
                              qint64 size) {
    return "DCC SEND " + fileName.toByteArray() + ' ' + QByteArray::number(address) + ' ' +
           QByteArray::number(port) + ' ' + QByteArray::number(size);
}

QByteArray offeredFileName(const QString& path) {
    QByteArray name = QFileInfo(path).fileName().toUtf8();
    for (char& c : name) {
        if (uchar(c) <= 0x20 || c == 0x7f || c == '"')
            c = '_';
    }
    return name;
}

QString shownFileName(QByteArrayView offeredName) {
    return singleLineText(QString::fromUtf8(offeredName));
}

QString proposedSaveName(QByteArrayView offeredName) {
    QString name = shownFileName(offeredName);
    const qsizetype slash =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    name.remove(QLatin1Char(':'));
    // Dots and blanks in front go, every kind of blank, so trimming cannot bring a dot to the
    // front afterwards (" ..", with a wide space, would otherwise become "..").
    qsizetype lead = 0;
    while (lead < name.size() && (name[lead] == QLatin1Char('.') || name[lead].isSpace()))
        ++lead;
    name.remove(0, lead);
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("received-file");
    return name;
}

} // namespace tunemark
