// Stream addresses taken apart into station keys, and keys checked as the favourites import
// checks them; host and port of keys with paths and IPv6 hosts.
#include "model/netutils.h"
#include "model/streamaddress.h"

#include <QTest>

using namespace tunemark;

// A key is host:port plus an optional path, with no scheme. parse() goes from an address to a key
// and back through the import's check, keyParts() takes keys apart, keyProblems() sorts good keys
// from bad ones, and keyOnlyStreams() rebuilds an address from a key.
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
};

void TestStreamAddress::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key"); // empty: refused
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("mount") << QByteArray("http://10.0.0.1:8000/jazz")
                           << QByteArray("10.0.0.1:8000/jazz")
                           << QByteArray("http://10.0.0.1:8000/jazz");
    // The lone slash is dropped, so an address typed with or without it gives one key and not two
    // stations.
    QTest::newRow("root is no path")
        << QByteArray("http://10.0.0.1:8000/") << QByteArray("10.0.0.1:8000")
        << QByteArray("http://10.0.0.1:8000");
    // The scheme may be in capitals, and a port left out is written into the key, 80 for http and
    // 443 for https, because a key without a port is refused.
    QTest::newRow("http's own port")
        << QByteArray("HTTP://radio.example/live.mp3") << QByteArray("radio.example:80/live.mp3")
        << QByteArray("http://radio.example:80/live.mp3");
    // Blanks around the text and the part after # are dropped, while the query stays, as it can
    // select the stream.
    QTest::newRow("https") << QByteArray(" https://s.example/a?x=1#frag ")
                           << QByteArray("s.example:443/a?x=1")
                           << QByteArray("https://s.example:443/a?x=1");
    // A slash is put in before the question mark, so that what follows the port starts with a
    // slash here as well.
    QTest::newRow("query without path")
        << QByteArray("http://s.example:81?id=3") << QByteArray("s.example:81/?id=3")
        << QByteArray("http://s.example:81/?id=3");
    // The brackets stay part of the host; without them its colons could not be told from the one
    // before the port.
    QTest::newRow("IPv6 kept whole")
        << QByteArray("http://[2001:db8::1]:8000/m") << QByteArray("[2001:db8::1]:8000/m")
        << QByteArray("http://[2001:db8::1]:8000/m");
    // A blank becomes %20, CR %0D, LF %0A and a backslash %5C, so no line break from the text
    // survives into the key or the address.
    QTest::newRow("blanks and controls escaped")
        << QByteArray("http://h:1/a b\r\nc\\d") << QByteArray("h:1/a%20b%0D%0Ac%5Cd")
        << QByteArray("http://h:1/a%20b%0D%0Ac%5Cd");
    QTest::newRow("other scheme") << QByteArray("ftp://h/x") << QByteArray() << QByteArray();
    QTest::newRow("user name") << QByteArray("http://u:p@h/x") << QByteArray() << QByteArray();
    QTest::newRow("port 0") << QByteArray("http://h:0/x") << QByteArray() << QByteArray();
    // One more than 65535, the largest port number 16 bits can hold.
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

QTEST_GUILESS_MAIN(TestStreamAddress)
#include "tst_streamaddress.moc"
