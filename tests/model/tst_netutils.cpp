/*
 * Checks the small text and system helpers of netutils: splitting backslash-separated records,
 * taking addresses apart, rounding, checksums, number parsing, shortening text for display, and
 * starting a browser or a program. Most tests are tables, where a _data slot fills rows and the
 * slot of the same name runs once for each. The tests that open addresses or start programs first
 * create a ScopedSeams object, then call the helper, then read from that object what was handed
 * over and which messages were shown.
 */
#include "model/netutils.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace tunemark;
using tunemark::test::ScopedSeams;

// Several slots share their name with the function they test. Inside the class the member hides
// the free function, so those calls are written with tunemark:: in front; without it the slot
// would name itself.
class TestNetUtils : public QObject {
    Q_OBJECT
private slots:
    void nextFieldStream_data();
    void nextFieldStream();
    void nextPairTakesTwoFields();
    void valueOf_data();
    void valueOf();
    void hostAndPort_data();
    void hostAndPort();
    void isAddressText_data();
    void isAddressText();
    void roundByTenths_data();
    void roundByTenths();
    void textChecksum_data();
    void textChecksum();
    void parseInt32_data();
    void parseInt32();
    void openUrlHandsOnlyWebAddresses_data();
    void openUrlHandsOnlyWebAddresses();
    void openUrlReportsRefusal();
    void runProgramStartsPathWithBlanksWithoutShell();
    void runProgramReportsMissingProgram();
    void displayTextDecodesUtf8OrWindows1252();
    void shortDisplayTextCutsOutsideText_data();
    void shortDisplayTextCutsOutsideText();
};

// Each row: the text and every field it yields, read until the text is empty.
void TestNetUtils::nextFieldStream_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("fields");
    // A field starts after a backslash and runs to the next one, which stays in the text as the
    // start of the following field.
    QTest::newRow("two fields then empty") << QByteArray("\\a\\b") << QList<QByteArray>{"a", "b"};
    QTest::newRow("empty field in the middle")
        << QByteArray("\\a\\\\b") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("no backslash is one whole field")
        << QByteArray("plain text") << QList<QByteArray>{"plain text"};
    // A lone backslash starts a field that has nothing in it, so the result is one empty field,
    // not none.
    QTest::newRow("single backslash") << QByteArray("\\") << QList<QByteArray>{""};
    QTest::newRow("text before the first backslash is dropped")
        << QByteArray("junk\\x\\y") << QList<QByteArray>{"x", "y"};
    QTest::newRow("line ends stay in the field")
        << QByteArray("\\a\r\n\\b") << QList<QByteArray>{"a\r\n", "b"};
    // After "a" is taken, "\" is left over and is read like the lone backslash above.
    QTest::newRow("trailing backslash gives a last empty field")
        << QByteArray("\\a\\") << QList<QByteArray>{"a", ""};
}

void TestNetUtils::nextFieldStream() {
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, fields);
    QList<QByteArray> got;
    // nextField shortens the text it is given, which is what ends the loop. The bound of 100 stops
    // the test from hanging if a call ever leaves the text as it was.
    while (!text.isEmpty() && got.size() < 100)
        got.append(nextField(text));
    QCOMPARE(got, fields);
    // Reading on after the end is allowed and gives an empty field.
    QCOMPARE(nextField(text), QByteArray());
}

void TestNetUtils::nextPairTakesTwoFields() {
    QByteArray text = "\\fieldcount\\3\\ip";
    const auto [key, value] = nextPair(text);
    QCOMPARE(key, QByteArray("fieldcount"));
    QCOMPARE(value, QByteArray("3"));
    // The rest keeps its leading backslash, so the next call finds a field start again.
    QCOMPARE(text, QByteArray("\\ip"));
}

void TestNetUtils::valueOf_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("plain") << QByteArray("\\a\\1\\b\\2") << QByteArray("b") << QByteArray("2");
    // The search takes the first "\ip\" in the record, whether it is a name or a value. Here that
    // is the value of hostname, and the text after it up to the next backslash is "ip", so the
    // address is not reached.
    QTest::newRow("first hit inside another value")
        << QByteArray("\\hostname\\ip\\ip\\10.0.0.1") << QByteArray("ip") << QByteArray("ip");
    QTest::newRow("line end ends the value")
        << QByteArray("\\uptime\\2d 3h\r\n") << QByteArray("uptime") << QByteArray("2d 3h");
    QTest::newRow("empty last value")
        << QByteArray("\\a\\1\\b\\") << QByteArray("b") << QByteArray();
    // A missing name and an empty value give the same result; a caller cannot tell them apart from
    // it.
    QTest::newRow("missing name") << QByteArray("\\a\\1") << QByteArray("b") << QByteArray();
    QTest::newRow("case-sensitive") << QByteArray("\\IP\\1") << QByteArray("ip") << QByteArray();
    // The value ends at the first control character, and here that is its very first byte, so the
    // "1" behind it is not returned.
    QTest::newRow("leading control character empties it")
        << QByteArray("\\a\\\n1") << QByteArray("a") << QByteArray();
    QTest::newRow("name at the very end") << QByteArray("\\a\\") << QByteArray("a") << QByteArray();
}

void TestNetUtils::valueOf() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QCOMPARE(tunemark::valueOf(record, name), value);
}

void TestNetUtils::hostAndPort_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::newRow("host and port")
        << QByteArray("10.1.2.3:8000") << QByteArray("10.1.2.3") << QByteArray("8000");
    // Without a port in the address, portPart gives back the fallback that the test passes in,
    // "8000".
    QTest::newRow("no colon") << QByteArray("1.2.3.4") << QByteArray("1.2.3.4")
                              << QByteArray("8000");
    QTest::newRow("colon and nothing")
        << QByteArray("10.1.2.3:") << QByteArray("10.1.2.3") << QByteArray("8000");
    // The port is returned as the text that stood there, not as a number written anew, so blanks
    // and zeros in front remain.
    QTest::newRow("blank before port kept")
        << QByteArray("10.1.2.3: 80") << QByteArray("10.1.2.3") << QByteArray(" 80");
    QTest::newRow("leading zeros kept")
        << QByteArray("1.2.3.4:0080") << QByteArray("1.2.3.4") << QByteArray("0080");
    QTest::newRow("not a number") << QByteArray("1.2.3.4:x") << QByteArray("1.2.3.4")
                                  << QByteArray("8000");
    // The port must fit a 32-bit integer to be taken over; this one does not, so the fallback is
    // used.
    QTest::newRow("beyond 32 bits")
        << QByteArray("1.2.3.4:99999999999") << QByteArray("1.2.3.4") << QByteArray("8000");
    // The host ends at the first colon. What follows, "1:2", is not a number, so the port falls
    // back.
    QTest::newRow("second colon") << QByteArray("a:1:2") << QByteArray("a") << QByteArray("8000");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray("8000");
}

void TestNetUtils::hostAndPort() {
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QCOMPARE(hostPart(address), host);
    QCOMPARE(portPart(address, "8000"), port);
}

void TestNetUtils::isAddressText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("address and port") << QByteArray("10.1.2.3:8000") << true;
    // The port is optional, but the address itself is not, as the last row shows.
    QTest::newRow("address only") << QByteArray("10.1.2.3") << true;
    QTest::newRow("leading zero") << QByteArray("0.1.2.3:80") << false;
    QTest::newRow("host name") << QByteArray("radio.example:8000") << false;
    // Exactly three dots are wanted: this row has one too many and the next has one too few.
    QTest::newRow("four dots") << QByteArray("1.2.3.4.5") << false;
    QTest::newRow("two dots") << QByteArray("1.2.3:4") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("colon and default port") << QByteArray(":8000") << false;
}

void TestNetUtils::isAddressText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    QCOMPARE(tunemark::isAddressText(text), expected);
}

// Arguments are quotients, computed in extended precision as callers do.
void TestNetUtils::roundByTenths_data() {
    QTest::addColumn<double>("numerator");
    QTest::addColumn<double>("denominator");
    QTest::addColumn<int>("expected");
    // The quotient counts by its first decimal place: 0.999 has a 9 there and goes up to 1. From
    // .6 on it rounds up, below that it rounds down.
    QTest::newRow("1023/1024") << 1023.0 << 1024.0 << 1;
    QTest::newRow("1.5 rounds down") << 1536.0 << 1024.0 << 1;
    // 1638/1024 is about 1.5996 and stays at 1, while 1639/1024 in the next row is about 1.6006
    // and becomes 2. The two rows sit on either side of the limit.
    QTest::newRow("1.599") << 1638.0 << 1024.0 << 1;
    QTest::newRow("1.6006") << 1639.0 << 1024.0 << 2;
    QTest::newRow("2.5") << 25.0 << 10.0 << 2;
    QTest::newRow("2.59") << 259.0 << 100.0 << 2;
    QTest::newRow("2.6") << 26.0 << 10.0 << 3;
    QTest::newRow("0.5") << 5.0 << 10.0 << 0;
    QTest::newRow("0.6") << 6.0 << 10.0 << 1;
    // Negative quotients give 0, not a negative number.
    QTest::newRow("negative") << -79.0 << 10.0 << 0;
    // Values beyond the int range are held at its maximum; converting them directly would be
    // undefined.
    QTest::newRow("huge") << 1e30 << 1.0 << std::numeric_limits<int>::max();
    // 0/0 is not a number, and the result for it is 0.
    QTest::newRow("nan") << 0.0 << 0.0 << 0;
    QTest::newRow("29 s in minutes") << 29.0 << 60.0 << 0;
    // 33/60 is 0.55, which ordinary rounding would take to 1; its first decimal place is 5, so it
    // stays 0.
    QTest::newRow("33 s in minutes") << 33.0 << 60.0 << 0;
    QTest::newRow("36 s in minutes") << 36.0 << 60.0 << 1;
    QTest::newRow("89 s in minutes") << 89.0 << 60.0 << 1;
}

void TestNetUtils::roundByTenths() {
    QFETCH(double, numerator);
    QFETCH(double, denominator);
    QFETCH(int, expected);
    // The numerator is widened before the division, so the division itself runs in long double.
    // Dividing as double first could move a quotient close to a tenth across the limit.
    QCOMPARE(tunemark::roundByTenths(static_cast<long double>(numerator) / denominator), expected);
}

void TestNetUtils::textChecksum_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty") << QByteArray() << 0;
    // Each byte is added together with its position, counted from 1: 97+1, 98+2 and 99+3 make 300.
    QTest::newRow("abc") << QByteArray("abc") << 300;
    // Position 256 contributes 0, and bytes count unsigned.
    QTest::newRow("position wraps at 256") << QByteArray(256, '\0') << 255 * 256 / 2;
    // 255 plus position 1 is 256. Read as a signed char the byte would count as -1 and the sum
    // would be 0.
    QTest::newRow("high bytes unsigned") << QByteArray("\xff") << 256;
}

void TestNetUtils::textChecksum() {
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QCOMPARE(tunemark::textChecksum(text), expected);
}

void TestNetUtils::parseInt32_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("42") << true << 42;
    QTest::newRow("leading blanks and sign") << QByteArray("  -7") << true << -7;
    QTest::newRow("plus") << QByteArray("+7") << true << 7;
    // Blanks are accepted in front of a number but not behind it.
    QTest::newRow("trailing blank") << QByteArray("7 ") << false << 0;
    QTest::newRow("max") << QByteArray("2147483647") << true << 2147483647;
    // 2147483648 does not fit an int, so the constant is negated as long long and converted
    // afterwards.
    QTest::newRow("min") << QByteArray("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("overflow") << QByteArray("2147483648") << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("letters") << QByteArray("12ab") << false << 0;
    // Long runs of zeros before the digits are stepped over several at a time; what follows
    // them is read as after a short run, wherever the run ends.
    for (const int zeros : {15, 16, 17, 23, 24, 25, 1000}) {
        // The lengths lie at and next to 16 and 24, where a step of several characters might end
        // early or late, with 1000 as a long run.
        const QByteArray run(zeros, '0');
        QTest::addRow("%d zeros, 7", zeros) << run + '7' << true << 7;
        QTest::addRow("%d zeros only", zeros) << run << true << 0;
        // Once a zero has been read, the number has begun: a blank or a sign after it makes the
        // text invalid.
        QTest::addRow("%d zeros, blank, 7", zeros) << run + " 7" << false << 0;
        QTest::addRow("%d zeros, sign", zeros) << run + "-7" << false << 0;
        // The lowest int still parses behind blanks, a sign and the zeros, so zeros in front do
        // not count towards an overflow.
        QTest::addRow("blanks, minus, %d zeros, min", zeros)
            << "  -" + run + "2147483648" << true << int(-2147483648LL);
        QTest::addRow("%d zeros, overflow", zeros) << run + "2147483648" << false << 0;
    }
}

void TestNetUtils::parseInt32() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto parsed = tunemark::parseInt32(text);
    QCOMPARE(parsed.has_value(), valid);
    // Rows that are not valid carry a placeholder 0. It must not be compared, as there is no
    // parsed value to dereference.
    if (valid)
        QCOMPARE(*parsed, value);
}

void TestNetUtils::openUrlHandsOnlyWebAddresses_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("http") << QByteArray("http://127.0.0.1/") << true;
    // The scheme is accepted in any letter case, and the address is handed over with its letters
    // unchanged.
    QTest::newRow("capital letters") << QByteArray("HTTP://10.1.2.3/") << true;
    QTest::newRow("file path") << QByteArray("/etc/passwd") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("file scheme") << QByteArray("file:///etc/passwd") << false;
    QTest::newRow("other scheme") << QByteArray("javascript:alert(1)") << false;
    QTest::newRow("https is not handed over") << QByteArray("https://127.0.0.1/") << false;
    // The text must begin with the scheme; even one blank in front is refused.
    QTest::newRow("http inside") << QByteArray(" http://127.0.0.1/") << false;
}

void TestNetUtils::openUrlHandsOnlyWebAddresses() {
    QFETCH(QByteArray, text);
    QFETCH(bool, handedOver);
    ScopedSeams seams;
    openUrl(text);
    // The count is checked before first() is called, which needs a list that is not empty.
    QCOMPARE(seams.services.openedUrls.size(), handedOver ? 1 : 0);
    if (handedOver) {
        QCOMPARE(seams.services.openedUrls.first(), QString::fromLatin1(text));
        QVERIFY(seams.ui.messages.isEmpty());
    } else {
        // A refused address opens nothing and shows a single message.
        QCOMPARE(seams.ui.messages.size(), 1);
        QCOMPARE(seams.ui.messages.first().caption, QStringLiteral("Error"));
        QCOMPARE(seams.ui.messages.first().text, QStringLiteral("Unable to launch web browser"));
    }
}

void TestNetUtils::openUrlReportsRefusal() {
    ScopedSeams seams;
    // Makes the opening itself fail, unlike the refused addresses above, which never get that far.
    seams.services.openSucceeds = false;
    openUrl("http://127.0.0.1/radio?a=1&b=2");
    // The address was handed over once and is not tried again after the failure.
    QCOMPARE(seams.services.openedUrls.size(), 1);
    QCOMPARE(seams.ui.messages.size(), 1);
    // The address is there to copy, on a line of its own.
    const QStringList lines = seams.ui.messages.first().text.split('\n');
    QCOMPARE(lines.first(), QStringLiteral("Unable to launch web browser"));
    QCOMPARE(lines.last(), QStringLiteral("http://127.0.0.1/radio?a=1&b=2"));
}

void TestNetUtils::runProgramStartsPathWithBlanksWithoutShell() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The blanks in the folder names would break the path into pieces if the command went through
    // a shell unquoted.
    const QString playerDir = dir.path() + QStringLiteral("/Program Files/My Player");
    QVERIFY(QDir().mkpath(playerDir));
    const QString record = dir.path() + QStringLiteral("/record.txt");
    const QString player = playerDir + QStringLiteral("/player");
    {
        // The inner block closes the file before it is run: the text must be flushed, and Linux
        // refuses to execute a file that is still open for writing.
        QFile script(player);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script records its argument count, its first argument and its working folder. It
        // writes to a .tmp file and renames it at the end, so the record is complete as soon as it
        // exists.
        script.write("#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$#\" \"$1\" \"$(pwd)\" > \"" +
                     record.toLocal8Bit() + ".tmp\"\nmv \"" + record.toLocal8Bit() + ".tmp\" \"" +
                     record.toLocal8Bit() + "\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    }
    // Shell metacharacters in the argument must arrive as text, never run.
    const QString marker = dir.path() + QStringLiteral("/ran");
    // Run by a shell, this text would create the marker file and be split at its blanks.
    const QString argument = QStringLiteral("a b; touch ") + marker + QStringLiteral(" $(id)");

    ScopedSeams seams;
    seams.services.reallyStart = true;
    const auto error = runProgram(player, {argument}, playerDir);
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
    // The program runs on its own after runProgram returns, so the test waits up to 10 seconds for
    // the record.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);

    QFile result(record);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(result.readAll()).split('\n');
    // A count of 1 shows that the argument was not split. value() gives an empty string for a
    // missing line, so a short record fails the comparison instead of crashing.
    QCOMPARE(lines.value(0), QStringLiteral("1"));
    QCOMPARE(lines.value(1), argument);
    // Both paths are made canonical because the temporary folder may be reached through a symbolic
    // link that pwd has resolved.
    QCOMPARE(QDir(lines.value(2)).canonicalPath(), QDir(playerDir).canonicalPath());
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(seams.services.started.size(), 1);
}

void TestNetUtils::runProgramReportsMissingProgram() {
    ScopedSeams seams;
    seams.services.reallyStart = true;
    // The working folder does exist, so the error can come only from the program path.
    const auto error = runProgram(QStringLiteral("/nonexistent dir/player"), {}, QDir::tempPath());
    QVERIFY(error.has_value());
    QCOMPARE(*error, QStringLiteral("Failed to execute program.  Error Code 2"));
}

void TestNetUtils::displayTextDecodesUtf8OrWindows1252() {
    QCOMPARE(displayText("Caf\xc3\xa9"), QStringLiteral("Caf\u00e9"));
    // E9 before a blank is not valid UTF-8, so the whole text is decoded as Windows-1252, where 80
    // is the euro sign.
    QCOMPARE(displayText("Caf\xe9 \x80"), QStringLiteral("Caf\u00e9 \u20ac"));
    QCOMPARE(displayText("\x95 tip"), QStringLiteral("\u2022 tip"));
}

void TestNetUtils::shortDisplayTextCutsOutsideText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short text as it is") << QByteArray("Not Found") << "Not Found";
    QTest::newRow("exactly the limit") << QByteArray(10, 'x') << QString(10, 'x');
    // The ellipsis counts towards the limit: 9 characters and the ellipsis make 10.
    QTest::newRow("one past the limit") << QByteArray(11, 'x') << QString(9, 'x') + ellipsis;
    QTest::newRow("a megabyte") << QByteArray(1000000, 'x') << QString(9, 'x') + ellipsis;
    // Only a prefix is decoded; a character cut at its end must not turn the rest into
    // Windows-1252.
    QByteArray accents;
    for (int i = 0; i < 1000; ++i)
        accents += "\xc3\xa9";
    // Here each two-byte character starts at an even offset, and in the next row at an odd one.
    // Whatever the length of the prefix, it cuts through a character in one of the two rows.
    QTest::newRow("UTF-8 past the decoded prefix") << accents << QString(9, QChar(0xe9)) + ellipsis;
    QTest::newRow("odd length cut inside a character")
        << QByteArray("a") + accents << QStringLiteral("a") + QString(8, QChar(0xe9)) + ellipsis;
    QTest::newRow("Windows-1252 stays Windows-1252")
        << QByteArray(5000, '\xe9') << QString(9, QChar(0xe9)) + ellipsis;
    QByteArray emoji;
    // Each of these characters takes 4 bytes in UTF-8 and 2 units in a QString. Beside the
    // ellipsis 9 units are free, so 4 whole characters fit and the ninth unit stays unused.
    for (int i = 0; i < 10; ++i)
        emoji += "\xf0\x9f\x8e\xb5";
    // Never half a surrogate pair before the ellipsis.
    QTest::newRow("surrogate pairs")
        << emoji
        << QString::fromUtf8("\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5") +
               ellipsis;
}

void TestNetUtils::shortDisplayTextCutsOutsideText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(shortDisplayText(bytes, 10), shown);
    // Decoding the full text and then shortening it must give the same result, so the short way
    // may save work but not change what is shown.
    QCOMPARE(shortenedText(displayText(bytes), 10), shown);
}

QTEST_GUILESS_MAIN(TestNetUtils)
#include "tst_netutils.moc"
