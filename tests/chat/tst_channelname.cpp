// Channel names on the wire: as people read them, with ':' and what could pass for its stand-in
// handled the same way in every copy, within the server's length, and never the same for two
// program names (as the server compares them).

#include "chat/channelname.h"
#include "chat/ircmessage.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace tunemark;

namespace {

// What no server takes in a channel name (and what could split the command).
bool serversAccept(QByteArrayView wire) {
    if (!wire.startsWith('#'))
        return false;
    for (const char c : wire) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f || c == ' ' || c == ',' || c == ':')
            return false;
    }
    return true;
}

QByteArray digestOf(const QByteArray& name) {
    return '~' + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(8);
}

} // namespace

class TestChannelName : public QObject {
    Q_OBJECT
private slots:
    void wireForm_data();
    void wireForm();
    void longNamesFitTheServersLimit_data();
    void longNamesFitTheServersLimit();
    void twoStationsNeverShareAChannel();
};

void TestChannelName::wireForm_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("wire");

    // As they stand.
    QTest::newRow("own channel") << QByteArray("#tunemark") << QByteArray("#tunemark");
    QTest::newRow("genre") << QByteArray("#Jazz") << QByteArray("#Jazz");
    QTest::newRow("slash and dot") << QByteArray("#Rock/Alt.") << QByteArray("#Rock/Alt.");
    QTest::newRow("quote") << QByteArray("#80's") << QByteArray("#80's");
    QTest::newRow("UTF-8") << QByteArray("#caf\xc3\xa9") << QByteArray("#caf\xc3\xa9");
    // ':' and nothing else is replaced.
    QTest::newRow("station") << QByteArray("#10.0.0.5:8000") << QByteArray("#10.0.0.5|8000");
    QTest::newRow("host name") << QByteArray("#radio.example.org:8000")
                               << QByteArray("#radio.example.org|8000");
    QTest::newRow("bracketed IPv6 keeps its whole host")
        << QByteArray("#[::1]:8000") << QByteArray("#[||1]|8000");
    QTest::newRow("IPv6 in full") << QByteArray("#[2001:db8::5]:8000")
                                  << QByteArray("#[2001|db8||5]|8000");
    QTest::newRow("stream path") << QByteArray("#radio.example.org:8000/live/jazz.mp3")
                                 << QByteArray("#radio.example.org|8000/live/jazz.mp3");
    QTest::newRow("without hash") << QByteArray("tunemark") << QByteArray("#tunemark");
    // What servers refuse, or what could pass for the stand-in: readable start and digest.
    QTest::newRow("blank and comma")
        << QByteArray("#a b,#c") << QByteArray("#ab#c") + digestOf("#a b,#c");
    QTest::newRow("line break") << QByteArray("#x\r\nQUIT")
                                << QByteArray("#xQUIT") + digestOf("#x\r\nQUIT");
    QTest::newRow("stand-in itself")
        << QByteArray("#h:1/a|b") << QByteArray("#h|1/ab") + digestOf("#h:1/a|b");
    QTest::newRow("what folds into the stand-in")
        << QByteArray("#h:1/a\\b") << QByteArray("#h|1/ab") + digestOf("#h:1/a\\b");
}

void TestChannelName::wireForm() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, wire);
    QCOMPARE(channelWireName(name), wire);
    QVERIFY(serversAccept(wire));
    QVERIFY(buildLine("JOIN", {wire}).has_value());
}

void TestChannelName::longNamesFitTheServersLimit_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("limit");
    const QByteArray path = "#radio.example.org:8000/" + QByteArray(80, 'x');
    QTest::newRow("ngircd's 50") << path << 50;
    QTest::newRow("InspIRCd's 64") << path << 64;
    // Cut between characters, never inside one.
    QTest::newRow("UTF-8 at the cut") << "#" + QString(60, QChar(0xE9)).toUtf8() << 50;
}

void TestChannelName::longNamesFitTheServersLimit() {
    QFETCH(QByteArray, name);
    QFETCH(int, limit);
    const QByteArray wire = channelWireName(name, limit);
    QVERIFY(wire.size() <= limit);
    QVERIFY(wire.size() >= limit - 1); // as much of the name as fits
    QVERIFY(wire.endsWith(digestOf(name)));
    QVERIFY(serversAccept(wire));
    QVERIFY(QString::fromUtf8(wire).toUtf8() == wire); // valid UTF-8 after the cut
    QCOMPARE(channelWireName(name, limit), wire);      // every copy makes the same
    QVERIFY(channelWireName(name, 1000).startsWith(wire.first(wire.size() - 9)));
    // Exactly at the limit, a name stays as it is.
    const QByteArray fits = name.left(limit);
    if (!fits.contains(':'))
        QCOMPARE(channelWireName(fits, limit), fits);
}

void TestChannelName::twoStationsNeverShareAChannel() {
    // Keys made of the pieces that matter, compared as servers compare names (RFC 1459 case
    // folding treats []\~ as {}|^).
    const QList<QByteArray> pieces = {"a", "A", ":", "|", "\\", "[", "]", "{", "}",
                                      "~", "^", "/", ".", "1",  "_", "-", " "};
    QRandomGenerator random(2026);
    QHash<QByteArray, QByteArray> seen; // folded wire name -> program name
    for (int i = 0; i < 20000; ++i) {
        QByteArray name = "#";
        const int length = 1 + int(random.bounded(8));
        for (int j = 0; j < length; ++j)
            name += pieces[random.bounded(int(pieces.size()))];
        const QByteArray folded = foldCase(channelWireName(name), CaseMapping::Rfc1459);
        const QByteArray nameFolded = foldCase(name, CaseMapping::Rfc1459);
        const auto it = seen.constFind(folded);
        if (it != seen.constEnd())
            QVERIFY2(foldCase(*it, CaseMapping::Rfc1459) == nameFolded,
                     (*it + " and " + name + " share " + folded).constData());
        seen.insert(folded, name);
    }
}

QTEST_APPLESS_MAIN(TestChannelName)
#include "tst_channelname.moc"
