// What the strip and the desktop show as playing, from the metadata a stream sends.
#include "model/netutils.h"
#include "playback/streamtitle.h"

#include <QTest>

using namespace tunemark;

// Every row of title_data pairs one metadata map with the one line that streamTitle must make of
// it. The long title has its own slot because it checks length and ending, not the whole text.
class TestStreamTitle : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void longTitleIsCut();
};

void TestStreamTitle::title_data() {
    QTest::addColumn<QVariantMap>("metadata");
    QTest::addColumn<QString>("title");
    // QVariantMap tells keys apart by case, so "Title" and "ARTIST" go in as written and the
    // any-case row does test the lookup.
    const auto map = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        QVariantMap m;
        for (const auto& [key, value] : entries)
            m.insert(QString::fromUtf8(key), QString::fromUtf8(value));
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
    QTest::newRow("empty ICY title falls back to comments")
        << map({{"icy-title", ""}, {"title", "Only a Title"}}) << QStringLiteral("Only a Title");
    // The artist is a space, not missing. Joined as it stands, it would leave a separator in front
    // of the title.
    QTest::newRow("title without artist")
        << map({{"title", "Night Shift"}, {"artist", " "}}) << QStringLiteral("Night Shift");
    // Stations with nothing to say send a lone separator.
    QTest::newRow("a dash says nothing") << map({{"icy-title", " - "}}) << QString();
    QTest::newRow("only the station's name") << map({{"icy-name", "Late Owl Jazz"}}) << QString();
    // QString() compares equal to an empty string, so the rows that expect nothing accept a null
    // or an empty result.
    QTest::newRow("nothing") << QVariantMap() << QString();
    // Each run of white space becomes one space: the two characters \r\n between A and B give one,
    // as do the three spaces before E.
    QTest::newRow("line breaks and tabs stay one line")
        << map({{"icy-title", "A\r\nB\tC\u2028D   E"}}) << QStringLiteral("A B C D E");
    QTest::newRow("not text") << QVariantMap{{QStringLiteral("icy-title"), QVariant()}}
                              << QString();
}

void TestStreamTitle::title() {
    QFETCH(QVariantMap, metadata);
    QFETCH(QString, title);
    QCOMPARE(streamTitle(metadata), title);
}

void TestStreamTitle::longTitleIsCut() {
    const QString sent = QString(100000, QLatin1Char('x'));
    const QString shown = streamTitle({{QStringLiteral("icy-title"), sent}});
    // The ellipsis counts towards the limit, so the text with its mark is exactly
    // DisplayExcerptLength long.
    QCOMPARE(shown.size(), DisplayExcerptLength);
    QVERIFY(shown.endsWith(QChar(0x2026)));
}

QTEST_GUILESS_MAIN(TestStreamTitle)
#include "tst_streamtitle.moc"
