// The offer text both ways, the names that travel in it, and the figures a transfer shows: pure
// functions, tested on tables.

#include "transfer/transferoffer.h"
#include "transfer/transferprogress.h"

#include <QTest>

#include <limits>

using namespace tunemark;

// The slots come in pairs: Qt Test calls the one ending in _data to fill a table, then runs its
// partner once for each row. Values must be streamed in the order of the columns and with exactly
// their types, hence the many casts to qint64 and QByteArray. QTEST compares a result with the
// column it names.
class TestTransferOffer : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void builtOfferReadsBack_data();
    void builtOfferReadsBack();
    void offeredName_data();
    void offeredName();
    void proposedName_data();
    void proposedName();
    void percent_data();
    void percent();
    void texts_data();
    void texts();
    void speed_data();
    void speed();
};

void TestTransferOffer::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<qint64>("size");

    // The two helpers keep the rows in step with the columns. A row for refused text must fill
    // every column too, though parse() returns before it reads the placeholders.
    auto good = [](const char* row, QByteArray text, QByteArray name, QString address, int port,
                   qint64 size) {
        QTest::newRow(row) << text << true << name << address << port << size;
    };
    auto bad = [](const char* row, QByteArray text) {
        QTest::newRow(row) << text << false << QByteArray() << QString() << 0 << qint64(0);
    };
    // The address travels as one decimal number, highest byte first: 10 * 2^24 + 5 = 167772165 is
    // 10.0.0.5.
    good("plain", "DCC SEND SONG~1.MP3 167772165 4321 5000", "SONG~1.MP3", "10.0.0.5", 4321, 5000);
    // The name is read as sent, whatever case the keyword is in.
    good("lower-case name", "DCC SEND flood-00-00.bin 167772165 4321 5000", "flood-00-00.bin",
         "10.0.0.5", 4321, 5000);
    good("mixed-case name", "DCC SEND Mix~Tape.Mp3 167772165 4321 5000", "Mix~Tape.Mp3",
         "10.0.0.5", 4321, 5000);
    good("keyword in lower case after other text", "hey, dcc send a.txt 2130706433 1024 7", "a.txt",
         "127.0.0.1", 1024, 7);
    good("keyword in mixed case", "Dcc Send Notes.TXT 2130706433 1024 7", "Notes.TXT",
         "127.0.0.1", 1024, 7);
    good("all ones address", "DCC SEND x 4294967295 30023 1", "x", "255.255.255.255", 30023, 1);
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits leaves 1. The 23-digit address among the
    // refused rows does not fit 64 bits either, and there the offer is turned down instead.
    good("address keeps its low 32 bits", "DCC SEND x 4294967297 2000 1", "x", "0.0.0.1", 2000, 1);
    good("quoted name", "DCC SEND \"my song.mp3\" 2130706433 40000 12", "my song.mp3", "127.0.0.1",
         40000, 12);
    // UTF-8 before the keyword and in the name: the fields are cut where they stand.
    good("utf-8 before the keyword", "\xc3\x9f\xc3\xbc DCC SEND \xc3\xbcn\xc3\xaf.ogg 1 5000 1",
         "\xc3\xbcn\xc3\xaf.ogg", "0.0.0.1", 5000, 1);
    good("size beyond 4 GiB", "DCC SEND big.iso 2130706433 5000 6000000000", "big.iso", "127.0.0.1",
         5000, Q_INT64_C(6000000000));
    // The largest value a qint64 holds, 2^63 - 1, is accepted; one more is refused below and must
    // not wrap round to a negative size.
    good("largest size", "DCC SEND big 1 5000 9223372036854775807", "big", "0.0.0.1", 5000,
         std::numeric_limits<qint64>::max());

    bad("size 0", "DCC SEND a 2130706433 5000 0");
    // Exactly one blank separates the fields and nothing may follow the size, so a blank at the
    // end, a fifth field and a double blank all make the offer invalid.
    bad("trailing blank", "DCC SEND a 2130706433 5000 10 ");
    bad("extra field", "DCC SEND a 2130706433 5000 10 77");
    bad("size missing", "DCC SEND a 2130706433 5000");
    bad("port and size missing", "DCC SEND a 2130706433");
    bad("only the keyword", "DCC SEND ");
    bad("no keyword", "DCC CHAT chat 2130706433 5000");
    bad("keyword without its blank", "DCC SEND");
    bad("size not a number", "DCC SEND a 2130706433 5000 12k");
    bad("negative size", "DCC SEND a 2130706433 5000 -12");
    bad("size beyond 2^63-1", "DCC SEND a 2130706433 5000 9223372036854775808");
    bad("address not a number", "DCC SEND a 127.0.0.1 5000 10");
    bad("address overflows", "DCC SEND a 99999999999999999999999 5000 10");
    bad("port 0 (passive offer)", "DCC SEND a 2130706433 0 10");
    bad("port too large", "DCC SEND a 2130706433 70000 10");
    bad("double blank", "DCC SEND a  2130706433 5000 10");
    bad("unclosed quote", "DCC SEND \"a b 2130706433 5000 10");
    bad("quote not followed by a blank", "DCC SEND \"a b\"2130706433 5000 10");
    bad("empty quoted name", "DCC SEND \"\" 2130706433 5000 10");
    bad("junk", "\x01\x02\x03 DCC");
    bad("empty", "");
}

void TestTransferOffer::parse() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const auto offer = parseTransferOffer(text);
    // A mismatch ends the test here, and refused rows return just below, so the optional is read
    // only when it holds an offer.
    QCOMPARE(offer.has_value(), valid);
    if (!valid)
        return;
    QTEST(offer->fileName, "name");
    QTEST(offer->dottedAddress(), "address");
    QTEST(int(offer->port), "port");
    QTEST(offer->size, "size");
}

void TestTransferOffer::builtOfferReadsBack_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("example") << "/music/SONG~1.MP3" << quint32(167772165) << 4321 << qint64(5000)
                             << QByteArray("DCC SEND SONG~1.MP3 167772165 4321 5000");
    // Blanks in the name become underscores, so it can travel without quotes as a single field.
    QTest::newRow("blanks") << "/home/a/my new song.ogg" << quint32(0x7f000001) << 1024 << qint64(1)
                            << QByteArray("DCC SEND my_new_song.ogg 2130706433 1024 1");
    // The address with all bits set must be written as an unsigned number, 4294967295 and not -1,
    // and the size is above what 32 bits hold.
    QTest::newRow("large") << "x" << quint32(0xffffffff) << 30023 << Q_INT64_C(5000000000)
                           << QByteArray("DCC SEND x 4294967295 30023 5000000000");
}

void TestTransferOffer::builtOfferReadsBack() {
    QFETCH(QString, path);
    QFETCH(quint32, address);
    QFETCH(int, port);
    QFETCH(qint64, size);
    // The builder gets a name already cleaned by offeredFileName. What reads back is therefore
    // compared with that name, not with the path.
    const QByteArray wire = buildTransferOffer(offeredFileName(path), address, quint16(port), size);
    QTEST(wire, "wire");
    const auto offer = parseTransferOffer(wire);
    QVERIFY(offer);
    QCOMPARE(offer->fileName, offeredFileName(path));
    QCOMPARE(offer->address, address);
    QCOMPARE(int(offer->port), port);
    QCOMPARE(offer->size, size);
}

void TestTransferOffer::offeredName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("folders dropped") << "/a/b/song.mp3" << QByteArray("song.mp3");
    // Only the last part of the path counts, and each blank in it is replaced where it stands: "my
    // song .mp3" has two and becomes "my_song_.mp3".
    QTest::newRow("blanks") << "/a/b c/my song .mp3" << QByteArray("my_song_.mp3");
    QTest::newRow("tab and quote") << "/x/a\tb\"c" << QByteArray("a_b_c");
    QTest::newRow("utf-8 kept") << QString::fromUtf8("/x/ünï.ogg")
                                << QByteArray("\xc3\xbcn\xc3\xaf.ogg");
}

void TestTransferOffer::offeredName() {
    QFETCH(QString, path);
    QTEST(offeredFileName(path), "name");
}

void TestTransferOffer::proposedName_data() {
    // The name comes from the other side, so no folder, leading dot or invisible character of it
    // may reach the proposal. Folders go first, then the dots in front: "../../.bashrc" is cut to
    // ".bashrc" and then to "bashrc". When nothing is left, as with "..", the name is
    // "received-file".
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("plain") << QByteArray("SONG~1.MP3") << "SONG~1.MP3";
    QTest::newRow("parent folder") << QByteArray("../X") << "X";
    QTest::newRow("deep parent") << QByteArray("../../.bashrc") << "bashrc";
    QTest::newRow("absolute") << QByteArray("/etc/x") << "x";
    // Backslashes separate folders as well, whatever system the program runs on.
    QTest::newRow("backslashes") << QByteArray("..\\..\\win.ini") << "win.ini";
    QTest::newRow("dot dot alone") << QByteArray("..") << "received-file";
    QTest::newRow("folder only") << QByteArray("a/") << "received-file";
    QTest::newRow("hidden") << QByteArray(".profile") << "profile";
    QTest::newRow("blanks kept inside") << QByteArray("MY SONG.MP3") << "MY SONG.MP3";
    // Blanks and dots in front are stripped in any mixture, not just one kind after the other.
    QTest::newRow("blank and dot in front") << QByteArray(" . .X") << "X";
    // The three bytes are U+2000, a space outside ASCII. Stripping only ordinary blanks would stop
    // there and leave the dots in the name.
    QTest::newRow("wide space before dot dot") << QByteArray("\xe2\x80\x80..") << "received-file";
    QTest::newRow("wide space before hidden") << QByteArray("\xe2\x80\x80.bashrc") << "bashrc";
    // The control bytes are dropped one by one; the printable rest of the escape sequence, "[2J",
    // stays as text.
    QTest::newRow("control characters") << QByteArray("a\x01\x1b[2Jb") << "a[2Jb";
    QTest::newRow("drive letter") << QByteArray("C:X") << "CX";
    // Names that would show as something else, or break the row they are shown in.
    QTest::newRow("right-to-left override")
        << QByteArray("EVIL\xe2\x80\xaeGPJ.EXE") << "EVILGPJ.EXE";
    // The literals are split because a hex escape takes in every hex digit that follows: "\xa7B"
    // would be read as one escape, not as a byte and the letter B.
    QTest::newRow("isolate and mark") << QByteArray("A\xe2\x81\xa7"
                                                    "B\xe2\x80\x8f"
                                                    "C")
                                      << "ABC";
    QTest::newRow("line separator") << QByteArray("OK\xe2\x80\xa8<BOB> HI") << "OK<BOB> HI";
    QTest::newRow("next line") << QByteArray("A\xc2\x85"
                                             "B")
                               << "AB";
    QTest::newRow("zero-width space") << QByteArray("A\xe2\x80\x8b"
                                                    "B.MP3")
                                      << "AB.MP3";
    QTest::newRow("other letters kept")
        << QByteArray("\xc3\x89T\xc3\x89.MP3") << "\u00c9T\u00c9.MP3";
}

void TestTransferOffer::proposedName() {
    QFETCH(QByteArray, offered);
    QTEST(proposedSaveName(offered), "proposed");
}

void TestTransferOffer::percent_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("percent");
    const qint64 max = std::numeric_limits<qint64>::max();
    // The fraction is dropped, not rounded: 512 * 100 / 2000 is 25.6 and gives 25.
    QTest::newRow("first block") << qint64(512) << qint64(2000) << 25;
    // No bytes done are counted as one, which is all of a one-byte file but 0 percent of 2000.
    QTest::newRow("nothing yet counts as one byte") << qint64(0) << qint64(1) << 100;
    QTest::newRow("nothing of a larger file") << qint64(0) << qint64(2000) << 0;
    QTest::newRow("all") << qint64(2000) << qint64(2000) << 100;
    // 30000000 * 100 is 3,000,000,000, beyond a signed 32-bit number. The true value is just under
    // 100 and must not be rounded up to it.
    QTest::newRow("beyond 32-bit product") << qint64(30000000) << qint64(30000001) << 99;
    QTest::newRow("half of 2^31-1") << qint64(1073741823) << qint64(2147483647) << 49;
    // Half of the largest size times 100 no longer fits 64 bits, so a plain multiplication before
    // the division would overflow.
    QTest::newRow("beyond 64-bit product") << max / 2 << max << 49;
    // As doubles, both numbers would round to 2^63 and give 100, so this row fails for
    // floating-point arithmetic.
    QTest::newRow("last byte of the largest") << max - 1 << max << 99;
    QTest::newRow("largest done") << max << max << 100;
    QTest::newRow("one byte of the largest") << qint64(1) << max << 0;
}

void TestTransferOffer::percent() {
    QFETCH(qint64, done);
    QFETCH(qint64, size);
    QTEST(transferPercent(done, size), "percent");
}

void TestTransferOffer::texts_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("time");
    // 1488 bytes are left, and 1488 / 512 is 2.9 seconds, shown as 0:02 because fractions are
    // dropped. The blank that ends the amount is part of the expected text.
    QTest::newRow("first block") << qint64(512) << qint64(2000) << qint64(512)
                                 << "512 of 2000 (25%) "
                                 << "0:02 remaining 512 cps";
    QTest::newRow("4500 left at 1000")
        << qint64(500) << qint64(5000) << qint64(1000) << "500 of 5000 (10%) "
        << "0:04 remaining 1000 cps";
    // The time is worked out from the real amount done: 600 left at 1 byte a second is 10:00.
    // Counting nothing as one byte, as the percentage does, would give 9:59 here.
    QTest::newRow("600 seconds left") << qint64(0) << qint64(600) << qint64(1) << "0 of 600 (0%) "
                                      << "10:00 remaining 1 cps";
    QTest::newRow("large") << Q_INT64_C(5000000000) << Q_INT64_C(10000000000) << qint64(100000000)
                           << "5000000000 of 10000000000 (50%) "
                           << "0:50 remaining 100000000 cps";
}

void TestTransferOffer::texts() {
    QFETCH(qint64, done);
    QFETCH(qint64, size);
    QFETCH(qint64, speed);
    QTEST(transferAmountText(done, size), "amount");
    QTEST(transferTimeText(done, size, speed), "time");
}

void TestTransferOffer::speed_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<quint32>("elapsedMs");
    QTest::addColumn<qint64>("speed");
    // Time is cut to whole seconds but counts as at least one, so 999 ms divides by 1, and 2999 ms
    // by 2, which gives 2500.
    QTest::newRow("under a second counts as one") << qint64(5000) << quint32(999) << qint64(5000);
    QTest::newRow("fraction of a second dropped") << qint64(5000) << quint32(2999) << qint64(2500);
    QTest::newRow("nothing done is one byte") << qint64(0) << quint32(0) << qint64(1);
    // 10 bytes in 100 seconds would come to 0. The result stays at 1 or more, so it can serve as
    // the divisor when the time remaining is worked out.
    QTest::newRow("at least one") << qint64(10) << quint32(100000) << qint64(1);
}

void TestTransferOffer::speed() {
    QFETCH(qint64, done);
    QFETCH(quint32, elapsedMs);
    QTEST(transferSpeed(done, elapsedMs), "speed");
}

// These functions need no window, so the program runs with a plain QCoreApplication and works
// without a display.
QTEST_GUILESS_MAIN(TestTransferOffer)
#include "tst_transferoffer.moc"
