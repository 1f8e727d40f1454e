#include "model/settings.h"
#include "motd/motdrequest.h"
#include "support/recordingseams.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace tunemark;
using tunemark::test::TemporaryHome;

class TestMotdRequest : public QObject {
    Q_OBJECT
private slots:
    void requestText_data();
    void requestText();
    void identifierShape();
    void identifierMadeOnlyWhenMissing_data();
    void identifierMadeOnlyWhenMissing();
};

void TestMotdRequest::requestText_data() {
    QTest::addColumn<PersonalData>("personal");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("text");

    // The fields do not follow the order of PersonalData: its first value goes fourth, the code
    // fifth and its last value eighth, ahead of the second, third and fourth values. Each field,
    // the last too, is followed by a bar.
    QTest::newRow("everything filled in")
        << PersonalData{"me@example.org", "Pat", "33", "12345", "1"}
        << QByteArray("Ab12-Cd34-Ef56-Gh78")
        << QByteArray("MOTD|100105|tunemark|me@example.org|Ab12-Cd34-Ef56-Gh78|N|1|1|Pat|33|"
                      "12345|");
    QTest::newRow("nothing filled in, notification off")
        << PersonalData{"", "", "", "", "0"} << QByteArray()
        << QByteArray("MOTD|100105|tunemark|||N|1|0||||");
    // Peers expect the fields as typed; a "|" in the name shifts the later fields for them.
    QTest::newRow("bar in the name goes out unchanged")
        << PersonalData{"a@b", "Pat|Smith", "7", "D-1", "1"} << QByteArray("x")
        << QByteArray("MOTD|100105|tunemark|a@b|x|N|1|1|Pat|Smith|7|D-1|");
    QTest::newRow("bytes beyond ASCII as they are")
        << PersonalData{"", "J\xc3\xb6rg", "", "", "1"} << QByteArray("c")
        << QByteArray("MOTD|100105|tunemark||c|N|1|1|J\xc3\xb6rg|||");
}

void TestMotdRequest::requestText() {
    QFETCH(PersonalData, personal);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, text);
    QCOMPARE(motdRequestText(personal, code), text);
}

void TestMotdRequest::identifierShape() {
    const QRegularExpression shape(QStringLiteral("^[0-9A-Za-z]{4}(-[0-9A-Za-z]{4}){3}$"));
    QSet<QByteArray> seen;
    QSet<char> characters;
    // The fixed seed makes every run check the same 2000 codes, so a failure can be repeated.
    QRandomGenerator random(12345);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray code = makeInstallationCode(random);
        QVERIFY2(shape.match(QString::fromLatin1(code)).hasMatch(), code.constData());
        seen.insert(code);
        for (const char c : code)
            characters.insert(c);
    }
    QCOMPARE(seen.size(), 2000);
    // Every letter and digit turns up: no part of the alphabet is left out.
    QCOMPARE(characters.size(), 62 + 1);
}

void TestMotdRequest::identifierMadeOnlyWhenMissing_data() {
    QTest::addColumn<int>("stored"); // 0: nothing, 1: a text, 2: an integer, 3: an empty text
    QTest::addColumn<bool>("kept");
    QTest::newRow("missing") << 0 << false;
    QTest::newRow("stored text") << 1 << true;
    QTest::newRow("integer instead of text") << 2 << false;
    QTest::newRow("empty text") << 3 << false;
}

void TestMotdRequest::identifierMadeOnlyWhenMissing() {
    QFETCH(int, stored);
    QFETCH(bool, kept);
    // Must exist before the first settings call: the row with nothing stored needs a store without
    // a code from an earlier row.
    TemporaryHome home;
    if (stored == 1)
        QVERIFY(writeInstallationCode("Keep-This-Code-1234"));
    else if (stored == 2)
        QVERIFY(settingsStore().writeInt(ProductKey, "code", 42));
    else if (stored == 3)
        QVERIFY(writeInstallationCode(""));

    const QByteArray code = ensureInstallationCode();
    if (kept) {
        QCOMPARE(code, QByteArray("Keep-This-Code-1234"));
    } else {
        // 19 is four groups of four and three dashes. Reading the store back shows that the new
        // code was written, not just returned.
        QCOMPARE(code.size(), 19);
        QCOMPARE(readInstallationCode(), code);
    }
    // Stored once, used from then on; and a second installation gets another one.
    QCOMPARE(ensureInstallationCode(), code);
    if (!kept) {
        // Removing the value stands for a fresh installation, and shows that the code comes from
        // the store and not from memory.
        QVERIFY(settingsStore().removeValue(ProductKey, "code"));
        const QByteArray next = ensureInstallationCode();
        QCOMPARE(next.size(), 19);
        QVERIFY(next != code);
    }
}

QTEST_GUILESS_MAIN(TestMotdRequest)
#include "tst_motdrequest.moc"
