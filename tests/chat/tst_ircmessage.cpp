// The IRC line parser, the outgoing line builder and the CTCP helpers, by tables of lines.

#include "chat/ircmessage.h"
#include "model/singlelinetext.h"

#include <QTest>

using namespace tunemark;

using ByteList = QList<QByteArray>;

// Checks the IRC line parser, the line builder, the CTCP and DCC helpers and the text clean-up by
// feeding them bytes and comparing the results. Qt Test finds the private slots through the
// meta-object, calls a slot ending in _data to fill a table, and then runs the slot of the same
// name once for each row. The link between the two is the name alone, as is the link between a
// column and its QFETCH or QTEST. The slots share no members, so rows and tests don't depend on
// each other's order. Several tables lean on one another: what the builder refuses is what the
// parser would read back differently.
class TestIrcMessage : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void parseRefusesWhatIsNotALine_data();
    void parseRefusesWhatIsNotALine();
    void parseKeepsMemoryBounded();
    void tagsAreRead_data();
    void tagsAreRead();
    void serverTimeReadsOnlyItsOwnForm_data();
    void serverTimeReadsOnlyItsOwnForm();
    void buildWritesTheLastParameterSafely_data();
    void buildWritesTheLastParameterSafely();
    void buildRefusesWhatWouldSplit_data();
    void buildRefusesWhatWouldSplit();
    void builtLinesParseBackToTheirParameters_data();
    void builtLinesParseBackToTheirParameters();
    void sendableNickname_data();
    void sendableNickname();
    void caseFolding_data();
    void caseFolding();
    void ctcp_data();
    void ctcp();
    void ctcpFrameCannotBeClosedEarly();
    void dccSend_data();
    void dccSend();
    void formattingIsRemoved_data();
    void formattingIsRemoved();
    void shownTextKeepsWordsApart_data();
    void shownTextKeepsWordsApart();
    void unseenCharactersInNicknamesAreWrittenOut_data();
    void unseenCharactersInNicknamesAreWrittenOut();
};

// Codes are toggles without a partner, so each one is dropped where it stands and the text around
// it closes up. Many literals are cut in two because a C++ hex escape takes every hex digit that
// follows: "\x02bold" would start with the escape \x02b.
void TestIrcMessage::formattingIsRemoved_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("bold, italics, underline, reset") << QByteArray("\x02"
                                                                   "bold\x02 \x1d"
                                                                   "it\x1d \x1fun\x1f\x0f!")
                                                     << QByteArray("bold it un!");
    QTest::newRow("strike-through, monospace, reverse")
        << QByteArray("\x1es\x11m\x16r") << QByteArray("smr");
    QTest::newRow("colour with background") << QByteArray("\x03"
                                                          "4,12red on blue")
                                            << QByteArray("red on blue");
    // A colour number takes up to two digits, whatever the sender meant. The bytes after the code
    // are "3100 points", so 31 goes as the colour and "00 points" is left.
    QTest::newRow("colour of one digit before digits") << QByteArray("\x03"
                                                                     "3"
                                                                     "100 points")
                                                       << QByteArray("00 points");
    QTest::newRow("two digits at most") << QByteArray("\x03"
                                                      "04"
                                                      "5")
                                        << QByteArray("5");
    // The comma belongs to the code only if a digit follows it. Here 4 is taken as the colour, and
    // the comma before x is text and has to survive.
    QTest::newRow("comma without a second colour stays") << QByteArray("\x03"
                                                                       "4,x")
                                                         << QByteArray(",x");
    QTest::newRow("colour off") << QByteArray("a\x03 b") << QByteArray("a b");
    // Code 0x04 takes six hex digits, and after a comma six more, in either letter case. The h of
    // "hex" is not a hex digit, so it shows where the second colour ends.
    QTest::newRow("hex colour") << QByteArray("\x04"
                                              "ff0000,00FF00hex")
                                << QByteArray("hex");
    // With fewer than six hex digits after 0x04 only the code byte goes, and "ff0x" stays whole.
    QTest::newRow("short hex is no colour") << QByteArray("\x04"
                                                          "ff0x")
                                            << QByteArray("ff0x");
    // No digits follow the code, so the reader must stop at the end of the text.
    QTest::newRow("code at the very end") << QByteArray("end\x03") << QByteArray("end");
    QTest::newRow("plain text and UTF-8 untouched")
        << QByteArray("caf\xc3\xa9 1,2") << QByteArray("caf\xc3\xa9 1,2");
}

void TestIrcMessage::formattingIsRemoved() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, plain);
    QCOMPARE(withoutFormatting(text), plain);
}

// Each row gives a line and every part expected from it. An absent part is expected as an empty
// byte array, and hasTrailing tells an explicit last text from a plain last word.
void TestIrcMessage::parse_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<ByteList>("params");
    QTest::addColumn<bool>("hasTrailing");

    QTest::newRow("user message") << QByteArray(":ann!~a@127.0.0.1 PRIVMSG #x :hello there\r\n")
                                  << QByteArray("ann!~a@127.0.0.1") << QByteArray("ann")
                                  << QByteArray("~a") << QByteArray("127.0.0.1")
                                  << QByteArray("PRIVMSG") << ByteList{"#x", "hello there"} << true;
    QTest::newRow("no prefix") << QByteArray("PING :irc.test") << QByteArray() << QByteArray()
                               << QByteArray() << QByteArray() << QByteArray("PING")
                               << ByteList{"irc.test"} << true;
    // A prefix without "!" or "@" is ambiguous. "irc.test", with a dot, counts as a host and
    // leaves the nick empty, while "ann" in the row "nick alone" counts as a nick and leaves the
    // host empty.
    QTest::newRow("server prefix")
        << QByteArray(":irc.test 001 ann :Welcome home") << QByteArray("irc.test") << QByteArray()
        << QByteArray() << QByteArray("irc.test") << QByteArray("001")
        << ByteList{"ann", "Welcome home"} << true;
    QTest::newRow("nick@host") << QByteArray(":ann@host QUIT") << QByteArray("ann@host")
                               << QByteArray("ann") << QByteArray() << QByteArray("host")
                               << QByteArray("QUIT") << ByteList{} << false;
    QTest::newRow("nick alone") << QByteArray(":ann NICK bob") << QByteArray("ann")
                                << QByteArray("ann") << QByteArray() << QByteArray()
                                << QByteArray("NICK") << ByteList{"bob"} << false;
    // The command comes back in upper case, so callers can compare it with one spelling. A bare LF
    // ends the line just as CR LF does.
    QTest::newRow("lower-case command, LF only")
        << QByteArray("privmsg #x hi\n") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray() << QByteArray("PRIVMSG") << ByteList{"#x", "hi"} << false;
    // A run of blanks is one separator, and blanks at the end add no empty parameter: three
    // parameters come out, not more.
    QTest::newRow("repeated blanks")
        << QByteArray(":a!b@c  MODE   #x  +o   d ") << QByteArray("a!b@c") << QByteArray("a")
        << QByteArray("b") << QByteArray("c") << QByteArray("MODE") << ByteList{"#x", "+o", "d"}
        << false;
    // Only the first colon is the marker. The second belongs to the text, so "::-)" gives ":-)".
    QTest::newRow("colon inside trailing")
        << QByteArray("PRIVMSG #x ::-) see: this") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray() << QByteArray("PRIVMSG") << ByteList{"#x", ":-) see: this"} << true;
    // A colon with nothing after it is still a parameter. Two parameters, the second empty, is a
    // different message from "TOPIC #x" with one.
    QTest::newRow("empty trailing")
        << QByteArray("TOPIC #x :") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("TOPIC") << ByteList{"#x", ""} << true;
    QTest::newRow("message tags before the prefix")
        << QByteArray("@time=2024-01-01T00:00:00Z;x=y :a!b@c JOIN #x") << QByteArray("a!b@c")
        << QByteArray("a") << QByteArray("b") << QByteArray("c") << QByteArray("JOIN")
        << ByteList{"#x"} << false;
    // After 14 parameters the rest of the line is one parameter, blanks and colon included, so "15
    // 16 :17" keeps its colon. hasTrailing is true although no colon opened it.
    QTest::newRow("15th parameter takes the rest")
        << QByteArray("CMD 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 :17") << QByteArray()
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("CMD")
        << ByteList{"1", "2",  "3",  "4",  "5",  "6",  "7",        "8",
                    "9", "10", "11", "12", "13", "14", "15 16 :17"}
        << true;
    // Whatever follows the CR is dropped and not read as a second command.
    QTest::newRow("CR ends the line")
        << QByteArray("PRIVMSG #x :one\rQUIT :two") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray() << QByteArray("PRIVMSG") << ByteList{"#x", "one"} << true;
    // The length of 19 is given because a byte array made from a bare literal would stop at the
    // NUL, and the row would then test nothing.
    QTest::newRow("NUL ends the line")
        << QByteArray("PRIVMSG #x :one\0two", 19) << QByteArray() << QByteArray() << QByteArray()
        << QByteArray() << QByteArray("PRIVMSG") << ByteList{"#x", "one"} << true;
    QTest::newRow("CTCP bytes kept") << QByteArray(":a!b@c PRIVMSG d :\x01"
                                                   "ACTION waves\x01")
                                     << QByteArray("a!b@c") << QByteArray("a") << QByteArray("b")
                                     << QByteArray("c") << QByteArray("PRIVMSG")
                                     << ByteList{"d", "\x01"
                                                      "ACTION waves\x01"}
                                     << true;
}

// QTEST compares a value with the column of that name in the current row. Validity is checked
// first, so a refused line fails there and not on some empty field.
void TestIrcMessage::parse() {
    QFETCH(QByteArray, line);
    const IrcMessage m = parseLine(line);
    QVERIFY(m.isValid());
    QTEST(m.prefix, "prefix");
    QTEST(m.nick, "nick");
    QTEST(m.user, "user");
    QTEST(m.host, "host");
    QTEST(m.command, "command");
    QTEST(m.params, "params");
    QTEST(m.hasTrailing, "hasTrailing");
}

// A command is either letters alone or exactly three digits, and a line without one is no message,
// even if its prefix or tags are well formed.
void TestIrcMessage::parseRefusesWhatIsNotALine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("line break only") << QByteArray("\r\n");
    QTest::newRow("prefix only") << QByteArray(":irc.test");
    QTest::newRow("tags only") << QByteArray("@a=b");
    QTest::newRow("two-digit numeric") << QByteArray("12 x");
    QTest::newRow("four-digit numeric") << QByteArray("1234 x");
    QTest::newRow("mixed command") << QByteArray("PRIV2MSG x");
    QTest::newRow("punctuation") << QByteArray("PRIV-MSG x");
    // A NUL ends the line, so this one is empty before PING is reached. The length of 7 counts the
    // NUL and the six characters after it.
    QTest::newRow("NUL first") << QByteArray("\0PING x", 7);
}

// A refused line must hand back nothing half read: for "@a=b" the tag list has to be empty
// although the tag itself could be read.
void TestIrcMessage::parseRefusesWhatIsNotALine() {
    QFETCH(QByteArray, line);
    const IrcMessage m = parseLine(line);
    QVERIFY(!m.isValid());
    QVERIFY(m.params.isEmpty());
    QVERIFY(m.tags.isEmpty());
}

// Bounds what a single long line can make the parser store: the bytes kept, the parameters and the
// tags each have a limit of their own.
void TestIrcMessage::parseKeepsMemoryBounded() {
    const QByteArray longText(100000, 'a');
    const IrcMessage one = parseLine("PRIVMSG #x :" + longText);
    QCOMPARE(one.params.size(), 2);
    // The limit holds for the whole line, not for the text. The 12 characters of "PRIVMSG #x :"
    // use up part of it, and the text gets what is left of the 100000 bytes.
    QCOMPARE(one.params[1].size(), maxIrcLineLength - qsizetype(strlen("PRIVMSG #x :")));

    // The 5000 words stop at maxIrcParams entries, with the surplus inside the last one. That one
    // must therefore be shorter than the longest line, since the command and the other parameters
    // came before it.
    QByteArray many("CMD");
    for (int i = 0; i < 5000; ++i)
        many += " p";
    const IrcMessage two = parseLine(many);
    QCOMPARE(two.params.size(), maxIrcParams);
    QVERIFY(two.params.last().size() < maxIrcLineLength);
    // -1 stands for a command that is a word, so it can't be mistaken for a numeric reply such as
    // 433.
    QCOMPARE(two.numeric(), -1);
    QCOMPARE(parseLine(":s 433 * n :in use").numeric(), 433);

    // The 800 tags come to about 5500 bytes. The line must not be cut by its own length limit
    // here, or PING would be lost and the tag limit would not be what is tested.
    QByteArray tagged("@");
    for (int i = 0; i < 800; ++i) // within the longest line kept
        tagged += "k" + QByteArray::number(i) + "=v;";
    const IrcMessage three = parseLine(tagged + " PING x");
    // Surplus tags are dropped, but the parser still has to move past them to find the command and
    // its parameter.
    QCOMPARE(three.tags.size(), maxIrcTags);
    QCOMPARE(three.command, QByteArray("PING"));
    QCOMPARE(three.params, QList<QByteArray>{"x"});
}

void TestIrcMessage::tagsAreRead_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<QByteArray>>("tags"); // key=value, in order
    // A tag without "=" is kept with an empty value, so this table shows it as
    // "inspircd.org/echo=", the same as the "k=" further down.
    QTest::newRow("time and a vendor tag")
        << QByteArray("@time=2024-01-01T00:00:00.123Z;inspircd.org/echo :a!b@c PRIVMSG #x :hi")
        << QList<QByteArray>{"time=2024-01-01T00:00:00.123Z", "inspircd.org/echo="};
    QTest::newRow("escapes undone") << QByteArray("@msg=a\\:b\\sc\\\\d\\re\\nf PING x")
                                    << QList<QByteArray>{"msg=a;b c\\d\re\nf"};
    // Items are split at semicolons before escapes are undone, so the backslash that ends the
    // first value doesn't join it to b=c. A backslash with nothing after it vanishes, and \x
    // becomes x.
    QTest::newRow("unknown escape and a lone backslash")
        << QByteArray("@a=\\x\\;b=c\\ PING x") << QList<QByteArray>{"a=x", "b=c"};
    // Empty items between semicolons are skipped, and the "+" stays part of the key.
    QTest::newRow("client tag, empty value, empty items")
        << QByteArray("@;+example.org/typing=active;;k=; PING x")
        << QList<QByteArray>{"+example.org/typing=active", "k="};
    // An item without a key is dropped, and the tags after it are still read.
    QTest::newRow("no key") << QByteArray("@=v;k=w PING x") << QList<QByteArray>{"k=w"};
    QTest::newRow("no tags") << QByteArray(":a!b@c PING x") << QList<QByteArray>{};
    // A tag never reaches into the prefix or the command.
    QTest::newRow("semicolon after the tags")
        << QByteArray("@k=v :a;b!c@d PRIVMSG #x :e;f") << QList<QByteArray>{"k=v"};
}

void TestIrcMessage::tagsAreRead() {
    QFETCH(QByteArray, line);
    QFETCH(QList<QByteArray>, tags);
    const IrcMessage m = parseLine(line);
    QVERIFY(m.isValid());
    // Joining key and value and comparing whole lists checks the number and order of the tags as
    // well as their content.
    QList<QByteArray> read;
    for (const IrcTag& tag : m.tags)
        read.append(tag.key + '=' + tag.value);
    QCOMPARE(read, tags);
    // The last of a repeated key counts.
    const IrcMessage twice = parseLine("@k=1;k=2 PING x");
    QCOMPARE(twice.tag("k"), QByteArray("2"));
    // Keys are compared with their case: "K" does not find "k".
    QVERIFY(twice.hasTag("k") && !twice.hasTag("K"));
}

// One form is accepted: date, "T", time with or without milliseconds, and a closing "Z".
// Everything else gives an invalid QDateTime, which is how a caller learns that the line carries
// no usable time.
void TestIrcMessage::serverTimeReadsOnlyItsOwnForm_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QDateTime>("time");
    const QDateTime noon(QDate(2027, 1, 4), QTime(12, 30, 5, 620), Qt::UTC);
    QTest::newRow("milliseconds") << QByteArray("@time=2027-01-04T12:30:05.620Z PING x") << noon;
    QTest::newRow("whole seconds")
        << QByteArray("@time=2027-01-04T12:30:05Z PING x") << noon.addMSecs(-620);
    QTest::newRow("no tag") << QByteArray("PING x") << QDateTime();
    QTest::newRow("no zone") << QByteArray("@time=2027-01-04T12:30:05.620 PING x") << QDateTime();
    // An offset is refused, not converted. Ignoring it would shift the message by two hours.
    QTest::newRow("other zone") << QByteArray("@time=2027-01-04T12:30:05.620+02:00 PING x")
                                << QDateTime();
    QTest::newRow("not a date") << QByteArray("@time=2027-13-45T12:30:05.620Z PING x")
                                << QDateTime();
    // The number is the same moment as the whole-seconds row, 2027-01-04 12:30:05 UTC, but written
    // in a form that isn't accepted.
    QTest::newRow("seconds since 1970") << QByteArray("@time=1799065805 PING x") << QDateTime();
}

void TestIrcMessage::serverTimeReadsOnlyItsOwnForm() {
    QFETCH(QByteArray, line);
    QFETCH(QDateTime, time);
    const QDateTime read = serverTime(parseLine(line));
    QCOMPARE(read.isValid(), time.isValid());
    if (time.isValid()) {
        QCOMPARE(read, time);
        // Comparing two QDateTime values compares the moments, so a result in local time could
        // still be equal. The time spec has to be checked separately.
        QCOMPARE(read.timeSpec(), Qt::UTC);
    }
}

// The last parameter gets a colon when it would otherwise be misread: if it has a blank, starts
// with a colon or is empty. Otherwise it stays bare, as in "JOIN #x". The built line has no CR LF
// at its end.
void TestIrcMessage::buildWritesTheLastParameterSafely_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<ByteList>("params");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("JOIN") << ByteList{"#x"} << QByteArray("JOIN #x");
    QTest::newRow("blank in last") << QByteArray("PRIVMSG") << ByteList{"#x", "hi there"}
                                   << QByteArray("PRIVMSG #x :hi there");
    // The doubled colon is the marker followed by the text's own colon. With a single one the
    // parser would return "-)".
    QTest::newRow("colon first in last")
        << QByteArray("PRIVMSG") << ByteList{"#x", ":-)"} << QByteArray("PRIVMSG #x ::-)");
    QTest::newRow("empty last") << QByteArray("QUIT") << ByteList{""} << QByteArray("QUIT :");
    QTest::newRow("comma in last stays text")
        << QByteArray("PRIVMSG") << ByteList{"#x", "a,b"} << QByteArray("PRIVMSG #x a,b");
    QTest::newRow("no parameters") << QByteArray("QUIT") << ByteList{} << QByteArray("QUIT");
}

void TestIrcMessage::buildWritesTheLastParameterSafely() {
    QFETCH(QByteArray, command);
    QFETCH(ByteList, params);
    // The views point into the byte arrays in params and own nothing, so params has to outlive
    // them.
    const QList<QByteArrayView> views(params.cbegin(), params.cend());
    const auto line = buildLine(command, views);
    QVERIFY(line.has_value());
    QTEST(*line, "expected");
}

// buildLine returns nothing for input that would read back as another message, and it doesn't
// repair it. Callers must be ready for an empty optional and clean the text beforehand if it
// should go out.
void TestIrcMessage::buildRefusesWhatWouldSplit_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<ByteList>("params");

    QTest::newRow("CR LF in text") << QByteArray("PRIVMSG") << ByteList{"#x", "hi\r\nJOIN #evil"};
    QTest::newRow("LF alone") << QByteArray("PRIVMSG") << ByteList{"#x", "hi\nQUIT"};
    QTest::newRow("NUL") << QByteArray("PRIVMSG") << ByteList{"#x", QByteArray("a\0b", 3)};
    QTest::newRow("CR in a middle parameter") << QByteArray("JOIN") << ByteList{"#x\r", "key"};
    // Written out, "#a b" would read back as two parameters, "#a" and "b", and push the text to
    // third place.
    QTest::newRow("blank in a middle parameter")
        << QByteArray("PRIVMSG") << ByteList{"#a b", "text"};
    // A leading colon opens the last parameter, so ":x text" would read back as the single
    // parameter "x text".
    QTest::newRow("colon first in a middle parameter")
        << QByteArray("PRIVMSG") << ByteList{":x", "text"};
    // Nothing would stand between two blanks, and the parser takes those as one separator. "text"
    // would become the first parameter.
    QTest::newRow("empty middle parameter") << QByteArray("PRIVMSG") << ByteList{"", "text"};
    QTest::newRow("command with blank") << QByteArray("PRIVMSG #x") << ByteList{"text"};
    QTest::newRow("empty command") << QByteArray() << ByteList{"x"};
    // An IRC line has 512 bytes with its CR LF, which leaves 510. "PRIVMSG #x " and 600 letters
    // make 611, and the line is refused rather than cut.
    QTest::newRow("longer than 510")
        << QByteArray("PRIVMSG") << ByteList{"#x", QByteArray(600, 'a')};
    // The parser puts everything from the 15th parameter on into one, so the 16th would come back
    // joined to it as "p p".
    QTest::newRow("16 parameters") << QByteArray("CMD") << ByteList(16, "p");
}

void TestIrcMessage::buildRefusesWhatWouldSplit() {
    QFETCH(QByteArray, command);
    QFETCH(ByteList, params);
    const QList<QByteArrayView> views(params.cbegin(), params.cend());
    QVERIFY(!buildLine(command, views).has_value());
}

// Builder and parser have to agree: the parameters read back must equal those put in, byte for
// byte.
void TestIrcMessage::builtLinesParseBackToTheirParameters_data() {
    QTest::addColumn<ByteList>("params");
    // The blanks at both ends have to survive. The parser drops surplus blanks between words, but
    // not inside a last parameter opened by a colon.
    QTest::newRow("text with everything a user types")
        << ByteList{"#x", " leading blank, comma: colon , and # hash "};
    // The colon inside the word is harmless, since only one at the start of a parameter is a
    // marker.
    QTest::newRow("station address as text") << ByteList{"ann", "#10.0.0.5:8000"};
    QTest::newRow("CTCP text") << ByteList{"ann", "\x01"
                                                  "DCC SEND a.mp3 1 2 3\x01"};
    // With its CR and LF the text would be refused by buildLine. The comparison is with the text
    // after sanitizeText, not with the one typed.
    QTest::newRow("sanitised line") << ByteList{"#x", sanitizeText("one\r\ntwo\0three")};
    QTest::newRow("only blanks") << ByteList{"#x", "   "};
}

void TestIrcMessage::builtLinesParseBackToTheirParameters() {
    QFETCH(ByteList, params);
    const QList<QByteArrayView> views(params.cbegin(), params.cend());
    const auto line = buildLine("PRIVMSG", views);
    QVERIFY(line.has_value());
    // Any of these bytes would end the line early at the parser, so the check is made on the built
    // bytes and not just on the parameters read back.
    QVERIFY(!line->contains('\r') && !line->contains('\n') && !line->contains('\0'));
    const IrcMessage parsed = parseLine(*line);
    QCOMPARE(parsed.command, QByteArray("PRIVMSG"));
    QCOMPARE(parsed.params, params);
}

// Characters that separate words or lines turn into a blank, so "jokes" and "only" don't run
// together. The column is a QString, and Qt Test stores the bare literals on the right as such.
void TestIrcMessage::shownTextKeepsWordsApart_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("shown");
    QTest::newRow("tab") << QByteArray("tab\there") << "tab here";
    QTest::newRow("line separator") << QByteArray("jokes\xe2\x80\xa8only") << "jokes only";
    QTest::newRow("paragraph separator") << QByteArray("a\xe2\x80\xa9z") << "a z";
    QTest::newRow("next line") << QByteArray("a\xc2\x85z") << "a z";
    QTest::newRow("vertical tab and form feed") << QByteArray("a\vb\fc") << "a b c";
    // What turns text around or hides in it still goes without a trace.
    QTest::newRow("override and zero-width space")
        << QByteArray("a\xe2\x80\xae"
                      "b\xe2\x80\x8b"
                      "c")
        << "abc";
    // The bell goes without a blank, unlike the tab, although both are control characters.
    QTest::newRow("bell") << QByteArray("a\x07z") << "az";
}

void TestIrcMessage::shownTextKeepsWordsApart() {
    QFETCH(QByteArray, received);
    QTEST(shownText(received), "shown");
}

// In names, unlike in message text, unseen characters are spelled out and not removed. Two
// different nicknames must not look the same: "tmB" with a zero-width space after it would
// otherwise pass for "tmB".
void TestIrcMessage::unseenCharactersInNicknamesAreWrittenOut_data() {
    QTest::addColumn<QByteArray>("nickname");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("tmB") << "tmB";
    QTest::newRow("specials") << QByteArray("[dj]_`{x}|^") << "[dj]_`{x}|^";
    // Both the single character é and an e with a combining accent stay as they came, neither
    // escaped nor merged into the other.
    QTest::newRow("letters and marks people see")
        << QByteArray("Ren\xc3\xa9" "e\xcc\x81") << QString::fromUtf8("Ren\xc3\xa9" "e\xcc\x81");
    QTest::newRow("zero-width space") << QByteArray("tmB\xe2\x80\x8b") << R"(tmB\u200B)";
    QTest::newRow("zero-width joiner") << QByteArray("tm\xe2\x80\x8d" "B") << R"(tm\u200DB)";
    QTest::newRow("word joiner") << QByteArray("tm\xe2\x81\xa0" "B") << R"(tm\u2060B)";
    QTest::newRow("right-to-left override") << QByteArray("\xe2\x80\xae" "Bmt") << R"(\u202EBmt)";
    QTest::newRow("soft hyphen") << QByteArray("tm\xc2\xad" "B") << R"(tm\u00ADB)";
    // This one takes up room but looks like an ordinary blank, which a nickname can't contain, so
    // it is written out too.
    QTest::newRow("no-break space") << QByteArray("tm\xc2\xa0" "B") << R"(tm\u00A0B)";
    QTest::newRow("Hangul filler") << QByteArray("tmB\xe3\x85\xa4") << R"(tmB\u3164)";
    QTest::newRow("variation selector") << QByteArray("tmB\xef\xb8\x8f") << R"(tmB\uFE0F)";
    // The four bytes are U+E0001, which a QString holds as two surrogates. They have to be written
    // as one code point, with five digits, and not as two halves.
    QTest::newRow("tag character") << QByteArray("tmB\xf3\xa0\x80\x81") << R"(tmB\uE0001)";
    QTest::newRow("formatting code") << QByteArray("\x02tmB") << R"(\u0002tmB)";
    // A backslash is doubled, so a name typed with "\u200B" in it stays another name.
    QTest::newRow("typed look-alike") << QByteArray(R"(tmB\u200B)") << R"(tmB\\u200B)";
}

void TestIrcMessage::unseenCharactersInNicknamesAreWrittenOut() {
    QFETCH(QByteArray, nickname);
    QFETCH(QString, shown);
    QCOMPARE(shownNickname(nickname), shown);
    // Whatever is written out, the name stays on one line and in its order.
    QCOMPARE(singleLineText(shownNickname(nickname)), shownNickname(nickname));
}

// The refused characters have a meaning in the protocol: blank and colon shape parameters, a comma
// separates targets, "!" and "@" divide a prefix, and a leading "#" names a channel. Control
// characters are refused as well.
void TestIrcMessage::sendableNickname_data() {
    QTest::addColumn<QByteArray>("nickname");
    QTest::addColumn<bool>("sendable");
    QTest::newRow("plain") << QByteArray("Anon512") << true;
    QTest::newRow("specials") << QByteArray("[dj]_`{x}|^") << true;
    QTest::newRow("digit first (the server decides)") << QByteArray("9lives") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("blank") << QByteArray("dj ann") << false;
    QTest::newRow("comma") << QByteArray("a,b") << false;
    QTest::newRow("colon") << QByteArray("a:b") << false;
    QTest::newRow("CR LF") << QByteArray("a\r\nJOIN #x") << false;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
    QTest::newRow("tab") << QByteArray("a\tb") << false;
    QTest::newRow("bang") << QByteArray("a!b") << false;
    QTest::newRow("at") << QByteArray("a@b") << false;
    QTest::newRow("channel first") << QByteArray("#chan") << false;
    QTest::newRow("DEL") << QByteArray("a\x7f") << false;
}

void TestIrcMessage::sendableNickname() {
    QFETCH(QByteArray, nickname);
    QTEST(isSendableNickname(nickname), "sendable");
}

// Under Rfc1459 the characters []\^ are the capitals of {}|~. The strict form leaves "^" alone,
// and Ascii folds letters only. The mapping travels as an int and is cast back in caseFolding().
void TestIrcMessage::caseFolding_data() {
    QTest::addColumn<int>("mapping");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("folded");
    const int ascii = int(CaseMapping::Ascii);
    const int rfc = int(CaseMapping::Rfc1459);
    const int strict = int(CaseMapping::StrictRfc1459);
    QTest::newRow("ascii letters") << ascii << QByteArray("AnN[]\\~") << QByteArray("ann[]\\~");
    QTest::newRow("rfc1459") << rfc << QByteArray("AnN[]\\~^") << QByteArray("ann{}|~~");
    QTest::newRow("strict rfc1459") << strict << QByteArray("AnN[]\\^") << QByteArray("ann{}|^");
    // The two bytes are É in UTF-8. Folding works byte by byte on ASCII, so the name must not turn
    // into é.
    QTest::newRow("bytes above 127 untouched")
        << rfc << QByteArray("\xc3\x89") << QByteArray("\xc3\x89");
}

void TestIrcMessage::caseFolding() {
    QFETCH(int, mapping);
    QFETCH(QByteArray, text);
    QTEST(foldCase(text, CaseMapping(mapping)), "folded");
    // The token checks don't use the row, so they simply repeat with each one.
    QCOMPARE(caseMappingFromToken("ascii"), CaseMapping::Ascii);
    QCOMPARE(caseMappingFromToken("strict-rfc1459"), CaseMapping::StrictRfc1459);
    QCOMPARE(caseMappingFromToken("rfc1459"), CaseMapping::Rfc1459);
}

void TestIrcMessage::ctcp_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isCtcp");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("argument");
    QTest::newRow("action") << QByteArray("\x01"
                                          "ACTION waves\x01")
                            << true << QByteArray("ACTION waves") << QByteArray("ACTION")
                            << QByteArray("waves");
    // The closing mark may be missing. The body keeps the case as received, while the command is
    // given in upper case for comparing.
    QTest::newRow("lower-case, no closing mark")
        << QByteArray("\x01"
                      "action waves")
        << true << QByteArray("action waves") << QByteArray("ACTION") << QByteArray("waves");
    // The command ends at the first blank, and the argument is all the rest, further blanks
    // included.
    QTest::newRow("dcc") << QByteArray("\x01"
                                       "DCC SEND a.mp3 2130706433 5000 10\x01")
                         << true << QByteArray("DCC SEND a.mp3 2130706433 5000 10")
                         << QByteArray("DCC") << QByteArray("SEND a.mp3 2130706433 5000 10");
    QTest::newRow("bare word") << QByteArray("\x01"
                                             "VERSION\x01")
                               << true << QByteArray("VERSION") << QByteArray("VERSION")
                               << QByteArray();
    // A mark counts only at the start. ctcpCommand() still returns the first word of plain text,
    // here "HELLO", so callers have to ask isCtcp() first.
    QTest::newRow("plain text") << QByteArray("hello \x01 there") << false
                                << QByteArray("hello \x01 there") << QByteArray("HELLO")
                                << QByteArray("\x01 there");
    // A mark with nothing after it is no CTCP, and ctcpBody() returns it unchanged.
    QTest::newRow("lone mark") << QByteArray("\x01") << false << QByteArray("\x01")
                               << QByteArray("\x01") << QByteArray();
}

void TestIrcMessage::ctcp() {
    QFETCH(QByteArray, text);
    QTEST(isCtcp(text), "isCtcp");
    // The body is a view without bytes of its own. It is turned into a byte array for the
    // comparison because QTEST needs the type of the column.
    const QByteArrayView body = ctcpBody(text);
    QTEST(body.toByteArray(), "body");
    QTEST(ctcpCommand(body), "command");
    QTEST(ctcpArgument(body).toByteArray(), "argument");
}

// A mark inside the body would end the frame, and the rest would stand outside it. Each forbidden
// byte becomes one blank: the mark gives one, and CR, LF and NUL give the three before y. The
// length of 23 keeps the NUL and the y in the test body.
void TestIrcMessage::ctcpFrameCannotBeClosedEarly() {
    const QByteArray body("ACTION a\x01"
                          "DCC SEND x\r\n\0y",
                          23);
    const QByteArray framed = ctcpFrame(body);
    QCOMPARE(framed, QByteArray("\x01"
                                "ACTION a DCC SEND x   y\x01"));
    QCOMPARE(framed.count('\x01'), 2);
}

// After SEND come name, address, port and, if the sender gives it, a size. In rows that are not
// valid the last four columns just fill the table and are not compared.
void TestIrcMessage::dccSend_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<qint64>("size");
    QTest::newRow("full") << QByteArray("DCC SEND song.mp3 167772165 5000 123456") << true
                          << QByteArray("song.mp3") << QByteArray("167772165") << 5000
                          << qint64(123456);
    // Quotes let a name contain blanks. They are not part of the name that comes back.
    QTest::newRow("quoted name") << QByteArray("DCC SEND \"my song.mp3\" 2130706433 40000 7")
                                 << true << QByteArray("my song.mp3") << QByteArray("2130706433")
                                 << 40000 << qint64(7);
    // The keywords match in either case. -1 means that no size was given, which is different from
    // a size of 0.
    QTest::newRow("without size") << QByteArray("dcc send a 1 2") << true << QByteArray("a")
                                  << QByteArray("1") << 2 << qint64(-1);
    QTest::newRow("port 0") << QByteArray("DCC SEND a 1 0 5") << false << QByteArray()
                            << QByteArray() << 0 << qint64(-1);
    // Ports end at 65535. Cut to 16 bits, 70000 would turn into the valid-looking port 4464, so
    // the range has to be checked before narrowing.
    QTest::newRow("port too large") << QByteArray("DCC SEND a 1 70000 5") << false << QByteArray()
                                    << QByteArray() << 0 << qint64(-1);
    // A negative size is refused, so a received value can't be confused with the -1 for a missing
    // one.
    QTest::newRow("negative size") << QByteArray("DCC SEND a 1 2 -5") << false << QByteArray()
                                   << QByteArray() << 0 << qint64(-1);
    QTest::newRow("chat offer") << QByteArray("DCC CHAT chat 1 2") << false << QByteArray()
                                << QByteArray() << 0 << qint64(-1);
    QTest::newRow("too few fields")
        << QByteArray("DCC SEND a 1") << false << QByteArray() << QByteArray() << 0 << qint64(-1);
    QTest::newRow("too many fields") << QByteArray("DCC SEND a 1 2 3 4") << false << QByteArray()
                                     << QByteArray() << 0 << qint64(-1);
    // Without its closing quote the name has no certain end, so the offer is refused instead of
    // guessing at the fields.
    QTest::newRow("unclosed quote") << QByteArray("DCC SEND \"a 1 2 3") << false << QByteArray()
                                    << QByteArray() << 0 << qint64(-1);
    QTest::newRow("not DCC") << QByteArray("ACTION SEND a 1 2 3") << false << QByteArray()
                             << QByteArray() << 0 << qint64(-1);
}

void TestIrcMessage::dccSend() {
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    const auto offer = parseDccSend(body);
    QCOMPARE(offer.has_value(), valid);
    // A refused offer is an empty optional, and reading its fields below would be undefined.
    if (!valid)
        return;
    QTEST(offer->fileName, "fileName");
    QTEST(offer->address, "address");
    // The cast matches the int column, since QTEST compares values of one type.
    QTEST(int(offer->port), "port");
    QTEST(offer->size, "size");
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestIrcMessage)
#include "tst_ircmessage.moc"
