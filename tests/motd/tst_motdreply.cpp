/*
 * Checks how a reply datagram becomes settings and a message, one table of rows per step.
 * parseMotdReply cuts the bytes into setting lines, a marker and message lines;
 * mergeSteeredSettings then picks the permitted names out of the setting lines, and
 * motdMessageText turns message lines into display text. Each step is tested alone, except that
 * the large datagrams go through parsing and merging in turn.
 */
#include "model/netutils.h"
#include "motd/motdreply.h"

#include <QTest>

using namespace tunemark;

// Makes the enum usable as a test data column and in QFETCH. The macro must stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(tunemark::MotdMarker)

class TestMotdReply : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void hostileDatagramsStayBounded_data();
    void hostileDatagramsStayBounded();
    void messageTextForDisplay_data();
    void messageTextForDisplay();
    void steeredNames_data();
    void steeredNames();
    void merge_data();
    void merge();
};

void TestMotdReply::parse_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QList<QByteArray>>("settings");
    QTest::addColumn<MotdMarker>("marker");
    QTest::addColumn<QList<QByteArray>>("message");

    using L = QList<QByteArray>;
    QTest::newRow("marker alone") << QByteArray("MOTD") << L{} << MotdMarker::Message << L{};
    QTest::newRow("settings, marker, text")
        << QByteArray("bannerinterval=60000\r\nMOTD\r\nHello from the test.\r\n")
        << L{"bannerinterval=60000"} << MotdMarker::Message << L{"Hello from the test."};
    QTest::newRow("expired") << QByteArray("MOTD-EXPIRED\nGet the new one.\n") << L{}
                             << MotdMarker::Expired << L{"Get the new one."};
    QTest::newRow("lower-case marker is an ordinary line")
        << QByteArray("lb1text=A\nmotd\nlb2text=B\n") << L{"lb1text=A", "motd", "lb2text=B"}
        << MotdMarker::None << L{};
    QTest::newRow("marker with a blank is an ordinary line")
        << QByteArray("MOTD \nx") << L{"MOTD ", "x"} << MotdMarker::None << L{};
    QTest::newRow("first marker ends the settings; a later one is message text")
        << QByteArray("a=1\nMOTD\nMOTD-EXPIRED\nsee") << L{"a=1"} << MotdMarker::Message
        << L{"MOTD-EXPIRED", "see"};
    // Traced: one ends at a CR, the next CR ends an empty line, three ends at an LF and the last
    // LF ends another empty line. A line end at the very end of the datagram opens no further
    // line.
    QTest::newRow("CR, LF and CR LF all end lines; empty lines stay")
        << QByteArray("a=1\rb=2\nMOTD\r\none\r\rthree\n\n") << L{"a=1", "b=2"}
        << MotdMarker::Message << L{"one", "", "three", ""};
    QTest::newRow("empty datagram") << QByteArray() << L{} << MotdMarker::None << L{};
    // The lengths are given because QByteArray would otherwise stop at the first NUL. The whole is
    // 13 bytes of setting, LF, 4 of marker, LF and 8 of text: 27.
    QTest::newRow("NUL bytes are ordinary bytes")
        << QByteArray("chatoff=t\0rue\nMOTD\nhi\0there", 27) << L{QByteArray("chatoff=t\0rue", 13)}
        << MotdMarker::Message << L{QByteArray("hi\0there", 8)};
}

void TestMotdReply::parse() {
    QFETCH(QByteArray, datagram);
    QFETCH(QList<QByteArray>, settings);
    QFETCH(MotdMarker, marker);
    QFETCH(QList<QByteArray>, message);
    const MotdReply reply = parseMotdReply(datagram);
    QCOMPARE(reply.settingLines, settings);
    QCOMPARE(reply.marker, marker);
    QCOMPARE(reply.messageLines, message);
    // Over the whole datagram, line ends and all, so a change of one byte is a new message.
    QCOMPARE(reply.checksum, textChecksum(datagram));
}

// The largest datagrams a peer can send, shaped to hurt: every line a setting, one endless
// line, nothing but line ends. Each must parse completely, keep every byte it was given in its
// place and leave at most the steered names pending.
void TestMotdReply::hostileDatagramsStayBounded_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("lines");

    // Lines run from 19 to 22 bytes as the number grows, so the loop ends after 3005 lines at
    // exactly 65000 bytes. The digit after lb cycles through 0 to 6, which mixes names outside the
    // permitted 1 to 5 with many repeats.
    QByteArray manySettings;
    for (int i = 0; manySettings.size() < 65000; ++i)
        manySettings +=
            "lb" + QByteArray::number(i % 7) + "url=http://x/" + QByteArray::number(i) + "\r\n";
    QTest::newRow("thousands of setting lines") << manySettings << int(manySettings.count("\r\n"));
    QTest::newRow("one endless line") << QByteArray(65507, 'x') << 1;
    QTest::newRow("nothing but line ends") << QByteArray(65507, '\n') << 65507;
    QTest::newRow("nothing but NUL bytes") << QByteArray(65507, '\0') << 1;
}

void TestMotdReply::hostileDatagramsStayBounded() {
    QFETCH(QByteArray, datagram);
    QFETCH(int, lines);
    const MotdReply reply = parseMotdReply(datagram);
    QCOMPARE(reply.marker, MotdMarker::None);
    QCOMPARE(reply.settingLines.size(), lines);
    QList<SteeredSetting> pending;
    mergeSteeredSettings(pending, reply.settingLines);
    // 19 is the count of permitted names: chatoff, bannerimgurl, bannerurl and bannerinterval,
    // plus lb1 to lb5 with text, hint or url (4 + 5 x 3). A repeated name must not add an entry,
    // so thousands of lines stay within this limit.
    QVERIFY(pending.size() <= 19);
}

void TestMotdReply::messageTextForDisplay_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("text");
    QTest::newRow("lines become paragraphs")
        << QList<QByteArray>{"one", "", "http://x/"} << QStringLiteral("one\n\nhttp://x/");
    QTest::newRow("NUL becomes a blank")
        << QList<QByteArray>{QByteArray("a\0b", 3)} << QStringLiteral("a b");
    // The literal is split because a hex escape takes in every hex digit after it: with the e
    // joined on, \x9f would be read as \x9fe.
    QTest::newRow("UTF-8") << QList<QByteArray>{"Gr\xc3\xbc\xc3\x9f"
                                                "e"}
                           << QStringLiteral("Grüße");
    // 0xE9 would begin a three-byte UTF-8 sequence, but a blank follows, so the line is not valid
    // UTF-8. The 0x80 tells Windows-1252 from Latin-1, where that byte is a control character
    // instead of the euro sign.
    QTest::newRow("Windows-1252 when not UTF-8")
        << QList<QByteArray>{"caf\xe9 \x80"} << QStringLiteral("café €");
}

void TestMotdReply::messageTextForDisplay() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, text);
    QCOMPARE(motdMessageText(lines), text);
}

void TestMotdReply::steeredNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("stored"); // empty: not steered

    QTest::newRow("chatoff") << QByteArray("chatoff") << QByteArray("chatoff");
    QTest::newRow("any case") << QByteArray("BannerImgUrl") << QByteArray("bannerimgurl");
    QTest::newRow("bannerurl") << QByteArray("bannerurl") << QByteArray("bannerurl");
    QTest::newRow("bannerinterval") << QByteArray("BANNERINTERVAL") << QByteArray("bannerinterval");
    for (const char* part : {"text", "hint", "url"}) {
        for (int n = 1; n <= 5; ++n) {
            const QByteArray name = "lb" + QByteArray::number(n) + part;
            QTest::addRow("%s", name.constData()) << name << name;
        }
    }
    // Near misses come from digits out of range, a missing or overlong ending, two digits, blanks
    // at either end, the empty name and a bare prefix. The rest are other names that a reply must
    // not steer.
    for (const char* name :
         {"lb0text", "lb6url",     "lb1",       "lb1texts",   "lb12text",  "gamedir",
          "gameexe", "playername", "proxyaddr", "proxypass",  "realname",  "email2",
          "age",     "zip",        "nonotify",  "motdserver", "webserver", "code",
          "motdck",  " chatoff",   "chatoff ",  "",           "banner"}) {
        QTest::addRow("refused '%s'", name) << QByteArray(name) << QByteArray();
    }
}

void TestMotdReply::steeredNames() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, stored);
    QCOMPARE(steeredSettingName(name).value_or(QByteArray()), stored);
}

void TestMotdReply::merge_data() {
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QList<QByteArray>>("second"); // a later datagram of the same run
    QTest::addColumn<QList<SteeredSetting>>("pending");

    using L = QList<QByteArray>;
    using P = QList<SteeredSetting>;
    QTest::newRow("value after the first =")
        << L{"lb1url=http://x/?a=b"} << L{} << P{{"lb1url", "http://x/?a=b"}};
    QTest::newRow("first value wins, whatever the case")
        << L{"chatoff=true", "CHATOFF=false", "ChatOff=x"} << L{} << P{{"chatoff", "true"}};
    QTest::newRow("first value wins across datagrams")
        << L{"chatoff=true"} << L{"chatoff=false", "bannerurl=http://b/"}
        << P{{"chatoff", "true"}, {"bannerurl", "http://b/"}};
    QTest::newRow("lines without = and other names are skipped")
        << L{"gamedir=C:\\Other\\", "proxyaddr=10.0.0.1", "bannerinterval", "motd", "=60000"} << L{}
        << P{};
    // The empty value takes the place of lb2hint, so the later line is a repeat and is dropped.
    QTest::newRow("empty value is a value")
        << L{"lb2hint=", "lb2hint=later"} << L{} << P{{"lb2hint", ""}};
    QTest::newRow("NUL in a value is kept")
        << L{QByteArray("bannerurl=a\0b", 13)} << L{} << P{{"bannerurl", QByteArray("a\0b", 3)}};
}

void TestMotdReply::merge() {
    QFETCH(QList<QByteArray>, first);
    QFETCH(QList<QByteArray>, second);
    QFETCH(QList<SteeredSetting>, pending);
    QList<SteeredSetting> merged;
    mergeSteeredSettings(merged, first);
    mergeSteeredSettings(merged, second);
    // Lists compare in order, so this also pins that entries stay in the order in which their
    // names first arrived.
    QCOMPARE(merged, pending);
}

// No widgets are used, so a QCoreApplication is enough. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMotdReply)
#include "tst_motdreply.moc"
