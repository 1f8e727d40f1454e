// The wire form of channel names: what servers accept, the same in every copy of the program,
// exact both ways, and never the same for two program names.

#include "chat/channelname.h"
#include "chat/ircmessage.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace tunemark;

namespace {

bool onlyWireCharacters(QByteArrayView wire) {
    if (!wire.startsWith('#'))
        return false;
    for (const char c : wire.sliced(1)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                        c == '_' || c == '=';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

class TestChannelName : public QObject {
    Q_OBJECT
private slots:
    void wireForm_data();
    void wireForm();
    void namesThatServersWouldMergeStayApart();
    void everyByteRoundTrips();
    void randomNamesRoundTrip();
    void foreignWireNamesAreNotDecoded_data();
    void foreignWireNamesAreNotDecoded();
};

void TestChannelName::wireForm_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("decodable");

    QTest::newRow("own channel") << QByteArray("#tunemark") << QByteArray("#tunemark") << true;
    QTest::newRow("station") << QByteArray("#10.0.0.5:8000") << QByteArray("#10.0.0.5=3a8000")
                             << true;
    QTest::newRow("genre with capitals and slash")
        << QByteArray("#Rock/Alt.") << QByteArray("#=52ock=2f=41lt.") << true;
    QTest::newRow("quote") << QByteArray("#80's") << QByteArray("#80=27s") << true;
    QTest::newRow("empty station address") << QByteArray("#") << QByteArray("#") << true;
    QTest::newRow("without hash") << QByteArray("tunemark") << QByteArray("#=-tunemark") << true;
    QTest::newRow("blank and comma")
        << QByteArray("#a b,#c") << QByteArray("#a=20b=2c=23c") << true;
    QTest::newRow("line break") << QByteArray("#x\r\nQUIT") << QByteArray("#x=0d=0a=51=55=49=54")
                                << true;
    QTest::newRow("UTF-8") << QByteArray("#caf\xc3\xa9") << QByteArray("#caf=c3=a9") << true;
    QTest::newRow("escape character itself")
        << QByteArray("#a=3a") << QByteArray("#a=3d3a") << true;
    QTest::newRow("host name station")
        << QByteArray("#radio.example.org:8000") << QByteArray("#radio.example.org=3a8000") << true;
    // 1 + 46 + 3 = 50 bytes: the longest escaped form.
    QTest::newRow("at the limit") << QByteArray("#" + QByteArray(46, 'a') + ":")
                                  << QByteArray("#" + QByteArray(46, 'a') + "=3a") << true;
    QTest::newRow("one over the limit")
        << QByteArray("#" + QByteArray(47, 'a') + ":") << QByteArray() << false;
    QTest::newRow("long station host")
        << QByteArray("#stream.a-rather-long-broadcaster-name.example.com:8000") << QByteArray()
        << false;
}

void TestChannelName::wireForm() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, wire);
    QFETCH(bool, decodable);

    const QByteArray produced = channelWireName(name);
    if (!wire.isEmpty())
        QCOMPARE(produced, wire);
    QVERIFY2(onlyWireCharacters(produced), produced.constData());
    QVERIFY(produced.size() <= maxWireChannelLength);
    QCOMPARE(channelWireName(name), produced); // every copy of the program agrees
    // The wire form is already in the case servers fold to, so they cannot merge it.
    QCOMPARE(foldCase(produced, CaseMapping::Rfc1459), produced);
    const auto back = channelProgramName(produced);
    QCOMPARE(back.has_value(), decodable);
    if (decodable)
        QCOMPARE(*back, name);
    else
        QVERIFY(produced.startsWith("#=h"));
}

void TestChannelName::namesThatServersWouldMergeStayApart() {
    QList<QByteArray> names = {"#Talk",
                               "#talk",
                               "#TALK",
                               "talk",
                               "#=54alk",
                               "#=-talk",
                               "#[dj]",
                               "#{dj}",
                               "#dj~",
                               "#dj^",
                               "#a:b",
                               "#a=3ab",
                               "#",
                               "",
                               "#a b",
                               "#a_b",
                               "#a\x01"
                               "b"};
    const QByteArray longBase = "#" + QByteArray(60, 'x');
    for (char c = 'a'; c <= 'e'; ++c)
        names.append(longBase + c);
    names.append(QByteArray("#" + QByteArray(46, 'a') + ":")); // escaped, exactly 50
    QSet<QByteArray> seen;
    for (const QByteArray& name : names) {
        const QByteArray folded = foldCase(channelWireName(name), CaseMapping::Rfc1459);
        QVERIFY2(!seen.contains(folded), name.constData());
        seen.insert(folded);
    }
}

void TestChannelName::everyByteRoundTrips() {
    for (int b = 0; b < 256; ++b) {
        const QByteArray name = "#x" + QByteArray(1, char(b)) + "y";
        const QByteArray wire = channelWireName(name);
        QVERIFY(onlyWireCharacters(wire));
        QCOMPARE(channelProgramName(wire), std::optional<QByteArray>(name));
    }
}

void TestChannelName::randomNamesRoundTrip() {
    QRandomGenerator random(20240611);
    QSet<QByteArray> names;
    QSet<QByteArray> wires;
    for (int i = 0; i < 2000; ++i) {
        QByteArray name(random.bounded(0, 20), Qt::Uninitialized);
        for (char& c : name)
            c = char(random.bounded(256));
        if (random.bounded(2))
            name.prepend('#');
        const QByteArray wire = channelWireName(name);
        QVERIFY(onlyWireCharacters(wire));
        QVERIFY(wire.size() <= maxWireChannelLength);
        const auto back = channelProgramName(wire);
        if (back)
            QCOMPARE(*back, name);
        else
            QVERIFY(wire.startsWith("#=h"));
        names.insert(name);
        wires.insert(wire);
    }
    QCOMPARE(wires.size(), names.size());
}

void TestChannelName::foreignWireNamesAreNotDecoded_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("upper-case letter") << QByteArray("#Talk");
    QTest::newRow("upper-case hex") << QByteArray("#a=3Ab");
    QTest::newRow("escaped plain letter") << QByteArray("#=61");
    QTest::newRow("cut escape") << QByteArray("#a=3");
    QTest::newRow("escape at the end") << QByteArray("#a=");
    QTest::newRow("colon as sent by others") << QByteArray("#10.0.0.5:8000");
    QTest::newRow("no hash") << QByteArray("tunemark");
    QTest::newRow("other channel type") << QByteArray("&local");
    QTest::newRow("digest") << QByteArray("#=h0123456789abcdef0123456789abcdef01234567");
    QTest::newRow("too long") << QByteArray("#" + QByteArray(60, 'a'));
}

void TestChannelName::foreignWireNamesAreNotDecoded() {
    QFETCH(QByteArray, wire);
    QVERIFY(!channelProgramName(wire).has_value());
}

QTEST_GUILESS_MAIN(TestChannelName)
#include "tst_channelname.moc"
