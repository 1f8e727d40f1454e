// What the strip and the desktop show as playing, from the metadata a stream sends.
#include "model/netutils.h"
#include "playback/streamtitle.h"

#include <QTest>

using namespace tunemark;

// QTest pairs each slot ending in _data with the slot of the same name without it, and runs that
// slot once for each row of the table. A case is added as a row, with no new code.
class TestStreamTitle : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void longTitleIsCut_data();
    void longTitleIsCut();
};

void TestStreamTitle::title_data() {
    QTest::addColumn<StreamMetadata>("metadata");
    QTest::addColumn<QString>("title");
    // The values are raw bytes, not text: "\xf6" reaches streamTitle as the single byte F6, so a
    // row decides exactly which encoding is sent.
    const auto map = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        StreamMetadata m;
        for (const auto& [key, value] : entries)
            m.insert(QByteArray(key), QByteArray(value));
        return m;
    };
    QTest::newRow("ICY title") << map({{"icy-title", "Echo Tree - Fade to Silence"},
                                       {"icy-name", "Late Owl Jazz"}})
                               << QStringLiteral("Echo Tree - Fade to Silence");
    QTest::newRow("Ogg comments, any case")
        << map({{"ARTIST", "Mira Kollund"}, {"Title", "Eight Beats"}})
        << QStringLiteral("Mira Kollund - Eight Beats");
    QTest::newRow("ICY title wins over comments")
        << map({{"title", "Other"}, {"icy-title", "Loop Station - Four"}})
        << QStringLiteral("Loop Station - Four");
    // A key that is present with an empty value must count as absent, or the comments would never
    // be looked at.
    QTest::newRow("empty ICY title falls back to comments")
        << map({{"icy-title", ""}, {"title", "Only a Title"}}) << QStringLiteral("Only a Title");
    // An artist of blanks counts as none; otherwise the title would start with a stray separator.
    QTest::newRow("title without artist")
        << map({{"title", "Night Shift"}, {"artist", " "}}) << QStringLiteral("Night Shift");
    // Stations with nothing to say send a lone separator.
    QTest::newRow("a dash says nothing") << map({{"icy-title", " - "}}) << QString();
    QTest::newRow("only the station's name") << map({{"icy-name", "Late Owl Jazz"}}) << QString();
    QTest::newRow("nothing") << StreamMetadata() << QString();
    // E2 80 A8 is U+2028, the line separator, in UTF-8. The literal is split after it because the
    // D that follows would be read as another hex digit of the escape. Each run of blanks becomes
    // one space.
    QTest::newRow("line breaks and tabs stay one line")
        << map({{"icy-title", "A\r\nB\tC\xe2\x80\xa8"
                              "D   E"}})
        << QStringLiteral("A B C D E");

    // What the bytes say: UTF-8 when they are valid UTF-8, else Windows-1252, of which
    // ISO-8859-1 (stream servers' default for ICY titles) is a part.
    QTest::newRow("ISO-8859-1 ICY title")
        << map({{"icy-title", "Bj\xf6rk - J\xf3ga"}}) << QStringLiteral("Bj\u00f6rk - J\u00f3ga");
    // Read as Windows-1252, C3 B6 would give two wrong characters for the one ö, so the check for
    // valid UTF-8 has to come first.
    QTest::newRow("UTF-8 ICY title") << map({{"icy-title", "Bj\xc3\xb6rk - J\xc3\xb3ga"}})
                                     << QStringLiteral("Bj\u00f6rk - J\u00f3ga");
    QTest::newRow("Windows-1252 quotes, dash and euro")
        << map({{"icy-title", "\x93Hey\x94 \x96 Five \x80"}})
        << QStringLiteral("\u201cHey\u201d \u2013 Five \u20ac");
    // 81, 8D and 9D have no character in Windows-1252. The pair between A and B collapses to one
    // space, and the one at the end is trimmed away.
    QTest::newRow("Windows-1252 bytes with no character are blanks")
        << map({{"icy-title", "A\x81\x8d"
                              "B\x9d"}})
        << QStringLiteral("A B");
    QTest::newRow("ISO-8859-1 comments") << map({{"artist", "Bj\xf6rk"}, {"title", "J\xf3ga"}})
                                         << QStringLiteral("Bj\u00f6rk - J\u00f3ga");

    // Stream servers write the characters an ISO-8859-1 title cannot hold as references.
    QTest::newRow("decimal reference")
        << map({{"icy-title", "Coffee &#9749; Time"}}) << QStringLiteral("Coffee \u2615 Time");
    QTest::newRow("hex references, either case")
        << map({{"icy-title", "&#x2615;&#X2615;&#x00e9;"}}) << QStringLiteral("\u2615\u2615\u00e9");
    // 127925 is 0x1F3B5, which QString holds as the two units D83C DFB5; storing it in one 16-bit
    // unit would lose the upper bits.
    QTest::newRow("reference beyond 16 bits")
        << map({{"icy-title", "&#127925; Tune"}}) << QStringLiteral("\U0001F3B5 Tune");
    QTest::newRow("references in an ISO-8859-1 title")
        << map({{"icy-title", "Caf\xe9 &#1041;&#1072;&#1093;"}})
        << QStringLiteral("Caf\u00e9 \u0411\u0430\u0445");
    QTest::newRow("leading zeros and the last code point")
        << map({{"icy-title", "&#00065;&#x10FFFF;&#1114111;"}})
        << QStringLiteral("A\U0010FFFF\U0010FFFF");
    // The first ampersand of "&&#9749;" starts no reference, so the search must go on at the very
    // next character, and the last one has nothing after it to read.
    QTest::newRow("ampersands beside a reference")
        << map({{"icy-title", "R&B &&#9749;&"}}) << QStringLiteral("R&B &\u2615&");
    QTest::newRow("malformed references stay as written")
        << map({{"icy-title", "&#; &#x; &#12 &#xZZ; &# 65; &#65 ; &#x1G; &amp; &#-5;"}})
        << QStringLiteral("&#; &#x; &#12 &#xZZ; &# 65; &#65 ; &#x1G; &amp; &#-5;");
    // 55296 is 0xD800, the first surrogate, and 1114112 is one past the last code point. The run
    // of nines overflows a 64-bit integer and must not wrap round to some valid character. The
    // long hex one is only zeros before 41, so the value decides, not the number of digits.
    QTest::newRow("references of no character stay as written")
        << map({{"icy-title", "&#0; &#55296; &#xDFFF; &#1114112; &#x110000; "
                              "&#99999999999999999999999; &#x0000000000000000000000041;"}})
        << QStringLiteral("&#0; &#55296; &#xDFFF; &#1114112; &#x110000; "
                          "&#99999999999999999999999; A");
    // References have to be resolved before blanks are collapsed; the other way round, &#10; would
    // put a real line break into the finished title.
    QTest::newRow("a reference cannot break the line")
        << map({{"icy-title", "A&#10;B&#x2028;C&#13;&#x85;D"}}) << QStringLiteral("A B C D");
    QTest::newRow("comments keep references as written")
        << map({{"title", "Tea &#9749;"}}) << QStringLiteral("Tea &#9749;");
}

void TestStreamTitle::title() {
    QFETCH(StreamMetadata, metadata);
    QFETCH(QString, title);
    QCOMPARE(streamTitle(metadata), title);
}

void TestStreamTitle::longTitleIsCut_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("character");
    QTest::newRow("ASCII") << QByteArray(100000, 'x') << QStringLiteral("x");
    // E9 opens a three-byte sequence in UTF-8, but another E9 cannot continue it, so the whole
    // text is read as Windows-1252.
    QTest::newRow("ISO-8859-1") << QByteArray(100000, '\xe9') << QStringLiteral("\u00e9");
    // Three bytes a character: cutting the bytes before decoding could split a sequence and make
    // the rest look like Windows-1252.
    QTest::newRow("UTF-8") << QByteArray("\xe2\x98\x95").repeated(50000)
                           << QStringLiteral("\u2615");
    // Seven bytes a character: the title still fills the line.
    QTest::newRow("references") << QByteArray("&#9749;").repeated(50000)
                                << QStringLiteral("\u2615");
    QTest::newRow("references beyond 16 bits")
        << QByteArray("&#x1F3B5;").repeated(50000) << QStringLiteral("\U0001F3B5");
}

void TestStreamTitle::longTitleIsCut() {
    QFETCH(QByteArray, sent);
    QFETCH(QString, character);
    const QString shown = streamTitle({{QByteArray("icy-title"), sent}});
    // The ellipsis counts towards the limit. A character of two units that no longer fits before
    // it is left out whole, which makes the title one unit shorter.
    QVERIFY2(shown.size() == DisplayExcerptLength || shown.size() == DisplayExcerptLength - 1,
             qPrintable(QString::number(shown.size())));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // Whole characters up to the ellipsis, never half of a pair.
    const QString kept = shown.chopped(1);
    // The division rounds down, so half a pair at the end shows up: 5 units of a two-unit
    // character give 5 / 2 = 2 repeats, 4 units, and the comparison fails.
    QCOMPARE(kept, character.repeated(kept.size() / character.size()));
}

QTEST_GUILESS_MAIN(TestStreamTitle)
#include "tst_streamtitle.moc"
