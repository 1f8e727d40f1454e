// Stream addresses taken apart into station keys, and keys checked as the favourites import
// checks them; host and port of keys with paths and IPv6 hosts.
#include "model/netutils.h"
#include "model/pathescape.h"
#include "model/streamaddress.h"

#include <QTest>

using namespace tunemark;

class TestStreamAddress : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void keyParts_data();
    void keyParts();
    void keyProblems_data();
    void keyProblems();
    void keyOnlyStreams();
    void pathEscapeOfThisBuild();
    void escapedPaths_data();
    void escapedPaths();
    void fragmentAnywhere();
    void boundOnceEscaped();
    void reusedBuffer();
};

namespace {

// The path as a stream address writes it, a byte at a time: printable ASCII but the nine
// characters below as it stands, everything else as %XX, nothing from the first '#' on.
QByteArray pathWritten(QByteArrayView path) {
    const QByteArrayView refused = "\\\"<>`{}|^";
    QByteArray out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '#')
            break;
        if (byte > 0x20 && byte < 0x7f && !refused.contains(c))
            out += c;
        else
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

} // namespace

void TestStreamAddress::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key"); // empty: refused
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("mount") << QByteArray("http://10.0.0.1:8000/jazz")
                           << QByteArray("10.0.0.1:8000/jazz")
                           << QByteArray("http://10.0.0.1:8000/jazz");
    QTest::newRow("root is no path")
        << QByteArray("http://10.0.0.1:8000/") << QByteArray("10.0.0.1:8000")
        << QByteArray("http://10.0.0.1:8000");
    QTest::newRow("http's own port")
        << QByteArray("HTTP://radio.example/live.mp3") << QByteArray("radio.example:80/live.mp3")
        << QByteArray("http://radio.example:80/live.mp3");
    QTest::newRow("https") << QByteArray(" https://s.example/a?x=1#frag ")
                           << QByteArray("s.example:443/a?x=1")
                           << QByteArray("https://s.example:443/a?x=1");
    QTest::newRow("query without path")
        << QByteArray("http://s.example:81?id=3") << QByteArray("s.example:81/?id=3")
        << QByteArray("http://s.example:81/?id=3");
    QTest::newRow("IPv6 kept whole")
        << QByteArray("http://[2001:db8::1]:8000/m") << QByteArray("[2001:db8::1]:8000/m")
        << QByteArray("http://[2001:db8::1]:8000/m");
    QTest::newRow("blanks and controls escaped")
        << QByteArray("http://h:1/a b\r\nc\\d") << QByteArray("h:1/a%20b%0D%0Ac%5Cd")
        << QByteArray("http://h:1/a%20b%0D%0Ac%5Cd");
    QTest::newRow("scheme in mixed case, blanks of every kind around")
        << QByteArray("\t\vhTtPs://s.example/a\r\n") << QByteArray("s.example:443/a")
        << QByteArray("https://s.example:443/a");
    QTest::newRow("at sign in the path")
        << QByteArray("http://h:1/a@b") << QByteArray("h:1/a@b") << QByteArray("http://h:1/a@b");
    QTest::newRow("other scheme") << QByteArray("ftp://h/x") << QByteArray() << QByteArray();
    // Bytes that equal a scheme's letters once their case bit is set are no scheme.
    QTest::newRow("scheme lookalike")
        << QByteArray("http\x1a//h/x") << QByteArray() << QByteArray();
    QTest::newRow("user name without password")
        << QByteArray("http://u@h:80") << QByteArray() << QByteArray();
    QTest::newRow("user name") << QByteArray("http://u:p@h/x") << QByteArray() << QByteArray();
    QTest::newRow("port 0") << QByteArray("http://h:0/x") << QByteArray() << QByteArray();
    QTest::newRow("port too large")
        << QByteArray("http://h:65536/") << QByteArray() << QByteArray();
    QTest::newRow("no host") << QByteArray("http:///x") << QByteArray() << QByteArray();
    QTest::newRow("odd host") << QByteArray("http://a b/") << QByteArray() << QByteArray();
    QTest::newRow("bad IPv6") << QByteArray("http://[zz]:80/") << QByteArray() << QByteArray();
    QTest::newRow("too long") << "http://h/" + QByteArray(MaxStreamAddressLength, 'a')
                              << QByteArray() << QByteArray();
    // Each blank becomes three characters: short enough to read, too long once escaped.
    QTest::newRow("too long once escaped")
        << "http://h/" + QByteArray(MaxStreamAddressLength / 2, ' ') + "x" << QByteArray()
        << QByteArray();
}

void TestStreamAddress::parse() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, url);
    const auto parsed = parseStreamAddress(text);
    // An empty key in the table stands for a refused address, and then there is nothing further to
    // compare.
    QCOMPARE(parsed.has_value(), !key.isEmpty());
    if (!parsed)
        return;
    QCOMPARE(parsed->key(), key);
    QCOMPARE(parsed->url(), url);
    QVERIFY(isStreamAddress(url));
    // What the parse writes is a key the import takes back.
    QCOMPARE(stationKeyProblem(key), QString());
    QCOMPARE(hostPart(key), parsed->host);
    // The second argument is the port for keys without one. Parsed keys have their own, so the
    // https row must give 443 here and not 8000.
    QCOMPARE(portPart(key, "8000"), parsed->port);
}

void TestStreamAddress::keyParts_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << QByteArray("10.0.0.1:8000") << QByteArray("10.0.0.1")
                           << QByteArray("8000") << QByteArray();
    QTest::newRow("path") << QByteArray("10.0.0.1:8010/live") << QByteArray("10.0.0.1")
                          << QByteArray("8010") << QByteArray("/live");
    // The port ends at the first slash; a colon after that belongs to the path.
    QTest::newRow("colon in the path")
        << QByteArray("h:8010/a:b") << QByteArray("h") << QByteArray("8010") << QByteArray("/a:b");
    QTest::newRow("IPv6") << QByteArray("[::1]:8001") << QByteArray("[::1]") << QByteArray("8001")
                          << QByteArray();
    QTest::newRow("IPv6 with path") << QByteArray("[::1]:8001/m") << QByteArray("[::1]")
                                    << QByteArray("8001") << QByteArray("/m");
    // No port in the key, so the expected 8000 is the fallback that keyParts() passes to
    // portPart().
    QTest::newRow("IPv6 without port")
        << QByteArray("[::1]") << QByteArray("[::1]") << QByteArray("8000") << QByteArray();
}

void TestStreamAddress::keyParts() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, path);
    QCOMPARE(hostPart(key), host);
    QCOMPARE(portPart(key, "8000"), port);
    // The path comes with its leading slash and is empty when the key ends after the port.
    QCOMPARE(keyPathView(key).toByteArray(), path);
}

void TestStreamAddress::keyProblems_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("ok");
    QTest::newRow("host:port") << QByteArray("radio.example:8000") << true;
    QTest::newRow("path") << QByteArray("radio.example:8000/live?x=1") << true;
    QTest::newRow("IPv6") << QByteArray("[::1]:8000/a") << true;
    QTest::newRow("no port") << QByteArray("radio.example") << false;
    QTest::newRow("path without port") << QByteArray("radio.example/live") << false;
    // A key must arrive already escaped: parseStreamAddress() turns a blank into %20, but the
    // check of a finished key refuses a raw one.
    QTest::newRow("blank in path") << QByteArray("h:1/a b") << false;
    QTest::newRow("backslash in path") << QByteArray("h:1/a\\b") << false;
    QTest::newRow("port in letters") << QByteArray("h:x/a") << false;
    QTest::newRow("unclosed bracket") << QByteArray("[::1:80") << false;
}

void TestStreamAddress::keyProblems() {
    QFETCH(QByteArray, key);
    QFETCH(bool, ok);
    // Compares only whether there is a problem, so the wording of the message can change freely.
    QCOMPARE(stationKeyProblem(key).isEmpty(), ok);
}

// With no scheme in the key, the port decides: 443 gives https, 8000 gives http.
void TestStreamAddress::keyOnlyStreams() {
    QCOMPARE(streamAddressOfKey("10.0.0.1:8000/live"), QByteArray("http://10.0.0.1:8000/live"));
    QCOMPARE(streamAddressOfKey("s.example:443/a"), QByteArray("https://s.example:443/a"));
    QCOMPARE(streamAddressOfKey("[::1]:8000"), QByteArray("http://[::1]:8000"));
}

// This program runs over the widest path writing the machine has, over the one sixteen bytes at
// a time and over the portable one; each must be the one it was built to test.
void TestStreamAddress::pathEscapeOfThisBuild() {
    QCOMPARE(pathEscapeUsesSimd(), bool(TUNEMARK_EXPECT_SIMD_PATH));
#if defined(TUNEMARK_EXPECT_AVX2_PATH)
    QCOMPARE(pathEscapeUsesAvx2(), bool(TUNEMARK_EXPECT_AVX2_PATH));
#endif
}

// Paths are written sixteen or thirty-two bytes at a time where the machine allows: runs of
// kept and escaped bytes of every length, starting anywhere among the bytes read together, come
// out as a byte at a time writes them, and so does every byte value at every place of a block.
// A path's last bytes (fewer than a block) and short runs among kept bytes take their own ways.
void TestStreamAddress::escapedPaths_data() {
    QTest::addColumn<QByteArray>("path");
    const QByteArray escaped = "\x84\"\xe2|<^\x01 \x7f{}`\\\xff\x80>";
    for (const int lead : {0, 1, 7, 15, 16, 17, 31, 32, 33, 63}) {
        for (const int run : {1, 2, 3, 4, 5, 6, 10, 11, 15, 16, 17, 31, 32, 33, 48, 64, 65, 100}) {
            QByteArray path = '/' + QByteArray(lead, 'k');
            for (int i = 0; i < run; ++i)
                path += escaped[i % escaped.size()];
            path += "tail";
            QTest::addRow("%d kept, %d escaped", lead, run) << path;
        }
    }
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == '#')
            continue;
        QByteArray path = '/' + QByteArray(47, 'a');
        for (const int at : {1, 15, 16, 30, 31, 46})
            path[at] = char(byte);
        QTest::addRow("byte %02x", byte) << path;
    }
    QByteArray mixed = "/";
    for (int i = 0; i < 200; ++i)
        mixed += (i * 37 % 5 == 0) ? char(0x80 + i % 100) : char('a' + i % 26);
    QTest::newRow("mixed blocks") << mixed;
    // Paths that end in escaped bytes, of every length a last short block can have.
    for (int length = 1; length <= 40; ++length)
        QTest::addRow("ends escaped after %d", length) << '/' + QByteArray(length, '\xe2');
    QByteArray alternating = "/";
    for (int i = 0; i < 70; ++i)
        alternating += i % 3 == 0 ? 'k' : '\x01';
    QTest::newRow("escapes between kept bytes") << alternating;
}

void TestStreamAddress::escapedPaths() {
    QFETCH(QByteArray, path);
    const auto parsed = parseStreamAddress("http://h:1" + path);
    QVERIFY(parsed);
    QCOMPARE(parsed->path, pathWritten(path));
    QCOMPARE(parsed->url(), "http://h:1" + pathWritten(path));
}

// The fragment ends the path wherever it begins among the bytes read together, in a block of
// kept bytes and in one of escaped ones; a fragment right after the root leaves no path.
void TestStreamAddress::fragmentAnywhere() {
    for (const char filler : {'a', '\x90'}) {
        for (int at = 1; at < 50; ++at) {
            QByteArray path = '/' + QByteArray(60, filler);
            path[at] = '#';
            const auto parsed = parseStreamAddress("http://h:1" + path);
            QVERIFY(parsed);
            QCOMPARE(parsed->path, at == 1 ? QByteArray() : pathWritten(path));
        }
    }
    QCOMPARE(parseStreamAddress("http://h:1#/a")->key(), QByteArray("h:1"));
    QCOMPARE(parseStreamAddress("http://h:1?#a")->key(), QByteArray("h:1/?"));
}

// The bound is on the address as written: an escaped address of exactly the most is taken,
// one escape more is not, whichever way the path is written.
void TestStreamAddress::boundOnceEscaped() {
    const QByteArray head = "http://h:1/";
    const qsizetype escapes = (MaxStreamAddressLength - head.size()) / 3;
    const qsizetype kept = MaxStreamAddressLength - head.size() - 3 * escapes;
    const QByteArray fits = head + QByteArray(kept, 'k') + QByteArray(escapes, '\xe2');
    const auto parsed = parseStreamAddress(fits);
    QVERIFY(parsed);
    QCOMPARE(parsed->url().size(), MaxStreamAddressLength);
    QVERIFY(!parseStreamAddress(fits + 'k'));
    QVERIFY(!parseStreamAddress(head + QByteArray(kept + 1, 'k') + QByteArray(escapes, '\xe2')));
}

// A list reads every address into one buffer; a long address before a short one, or a refused
// one, leaves nothing of itself in the next.
void TestStreamAddress::reusedBuffer() {
    StreamUrl url;
    QVERIFY(parseStreamAddress("https://long.example:8443/" + QByteArray(300, '\xe2'), url));
    QVERIFY(url.secure());
    QVERIFY(!parseStreamAddress("http://h:1/" + QByteArray(400, ' ') + "x", url));
    QVERIFY(parseStreamAddress("http://[::1]/x y", url));
    QVERIFY(!url.secure());
    QCOMPARE(url.url(), QByteArrayView("http://[::1]:80/x%20y"));
    QCOMPARE(url.key(), QByteArrayView("[::1]:80/x%20y"));
    QCOMPARE(url.host(), QByteArrayView("[::1]"));
    QCOMPARE(url.port(), QByteArrayView("80"));
    QCOMPARE(url.path(), QByteArrayView("/x%20y"));
    QVERIFY(parseStreamAddress("http://h", url));
    QCOMPARE(url.url(), QByteArrayView("http://h:80"));
    QCOMPARE(url.path(), QByteArrayView());
}

QTEST_GUILESS_MAIN(TestStreamAddress)
#include "tst_streamaddress.moc"
