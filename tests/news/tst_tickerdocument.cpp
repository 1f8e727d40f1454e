/*
 * Checks how tickerItems() turns the bytes of a document into the list of ticker lines: where
 * lines end, what a REG line does, how the text is decoded and where the size is capped. The
 * result is optional, and an absent list means something other than an empty line.
 */
#include "news/tickerdocument.h"

#include <QTest>

using namespace tunemark;

class TickerDocumentTest : public QObject {
    Q_OBJECT
private slots:
    void items_data();
    void items();
    void zeroBytesKeepTheItems();
    void outsizedDocumentIsBounded();
};

void TickerDocumentTest::items_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("three lines") << QByteArray("A\r\nB\r\nC") << QStringList{"A", "B", "C"};
    QTest::newRow("one line") << QByteArray("only") << QStringList{"only"};
    QTest::newRow("final line break adds nothing")
        << QByteArray("A\r\nB\r\n") << QStringList{"A", "B"};
    QTest::newRow("empty line inside is an item")
        << QByteArray("A\n\nB") << QStringList{"A", "", "B"};
    // LF followed by CR is two line ends, not one, which gives the empty item between D and E.
    QTest::newRow("CR, LF and CR LF all end lines")
        << QByteArray("A\rB\nC\r\nD\n\rE") << QStringList{"A", "B", "C", "D", "", "E"};
    QTest::newRow("REG drops itself and what came before")
        << QByteArray("A\r\nREG\r\nB\r\nC\r\n") << QStringList{"B", "C"};
    QTest::newRow("the last REG counts") << QByteArray("A\nREG\nB\nREG\nC") << QStringList{"C"};
    // A final line break otherwise adds nothing, but after REG the list does not end up empty: it
    // holds one empty string.
    QTest::newRow("REG as last line leaves one empty item")
        << QByteArray("A\nB\nREG\n") << QStringList{""};
    QTest::newRow("REG is case-sensitive")
        << QByteArray("A\nreg\nB") << QStringList{"A", "reg", "B"};
    QTest::newRow("REG with anything else on the line is an item")
        << QByteArray("A\nREG \nB") << QStringList{"A", "REG ", "B"};
    QTest::newRow("a lone line break is one empty item") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("UTF-8 when valid")
        << QByteArray("Caf\xc3\xa9 news") << QStringList{QString::fromUtf8("Caf\u00e9 news")};
    // The byte E9 followed by a space is not valid UTF-8, so the text is read as Windows-1252,
    // where 93 and 94 are the curly quotes.
    QTest::newRow("Windows-1252 otherwise")
        << QByteArray("Caf\xe9 \x93news\x94")
        << QStringList{QString::fromUtf8("Caf\u00e9 \u201cnews\u201d")};
    QTest::newRow("an error page is shown as its text")
        << QByteArray("<html>\r\n<h1>404 Not Found</h1>\r\n</html>\r\n")
        << QStringList{"<html>", "<h1>404 Not Found</h1>", "</html>"};
}

void TickerDocumentTest::items() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    const std::optional<QStringList> items = tickerItems(body);
    // Has to come before the dereference below, as an optional without a value must not be read.
    QVERIFY(items);
    QCOMPARE(*items, expected);
}

void TickerDocumentTest::zeroBytesKeepTheItems() {
    // No value tells the caller to keep its items, whereas a lone line break yields a list with
    // one empty item.
    QVERIFY(!tickerItems(QByteArray()));
}

void TickerDocumentTest::outsizedDocumentIsBounded() {
    QByteArray body;
    for (int i = 0; i < TickerItemLimit + 500; ++i)
        body += "line " + QByteArray::number(i) + "\n";
    body += QByteArray(100000, 'x');
    std::optional<QStringList> items = tickerItems(body);
    QVERIFY(items);
    QCOMPARE(items->size(), TickerItemLimit);
    QCOMPARE(items->first(), QStringLiteral("line 0"));

    // A REG after the limit still starts the list afresh, and a long line is cut.
    body += "\nREG\n" + QByteArray(100000, 'y');
    // The line break before REG ends the long x line, which leaves REG alone on its own line. The
    // y line is cut to TickerItemLength without an ellipsis.
    items = tickerItems(body);
    QVERIFY(items);
    QCOMPARE(items->size(), 1);
    QCOMPARE(items->first(), QString(TickerItemLength, u'y'));
}

QTEST_APPLESS_MAIN(TickerDocumentTest)
#include "tst_tickerdocument.moc"
