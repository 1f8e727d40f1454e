/*
 * Pins the exact bytes of the M3U and PLS playlists written from favourites, and checks what the
 * parsers make of such files and of foreign ones. The round-trip tests feed the written bytes
 * straight into parseFavouritesFile and compare keys, names and streams with the entries they
 * began with. The table-driven tests come in pairs: a slot ending in _data fills rows, and Qt Test
 * runs the slot of the same name once per row, fetching columns by name. Column names and types
 * must therefore match between the two halves.
 */
#include "model/favouritesfile.h"

#include <QTest>

using namespace tunemark;

using KeyList = QList<QByteArray>;

namespace {

// Copies the parsed keys in file order into the list type of the expected values, so a comparison
// also catches a wrong order or a repeated key.
KeyList keysOf(const FavouritesFileParse& parse) {
    return KeyList(parse.keys.begin(), parse.keys.end());
}

// Each entry covers one title rule: a name outside ASCII, no name at all, and a name with a line
// break in it. The streams are left empty, so the writers have to build the addresses from the
// keys.
std::vector<FavouriteEntry> sampleEntries() {
    return {{"10.0.0.1:8000", QStringLiteral("Café del Mar"), {}},
            {"radio.example.org:8080", QString(), {}},
            {"10.0.0.3:9000", QStringLiteral("Two\r\nLines"), {}}};
}

} // namespace

class TestFavouritesFile : public QObject {
    Q_OBJECT

private slots:
    // Lines end in LF and names are written as UTF-8. An entry without a name is titled with its
    // key. CR and LF in a name each become one blank, hence the two blanks in "Two  Lines"; left
    // as they were, they would split the #EXTINF line and the rest would read as an address.
    void m3u() {
        QCOMPARE(m3uPlaylist(sampleEntries()), QByteArray("#EXTM3U\n"
                                                          "#EXTINF:-1,Caf\xc3\xa9 del Mar\n"
                                                          "http://10.0.0.1:8000\n"
                                                          "#EXTINF:-1,radio.example.org:8080\n"
                                                          "http://radio.example.org:8080\n"
                                                          "#EXTINF:-1,Two  Lines\n"
                                                          "http://10.0.0.3:9000\n"));
    }

    // The same entries under PLS rules: lines end in CR LF, entries are numbered from 1, and the
    // count follows them. The title rules are those of the M3U writer, so a change to one of the
    // writers should be checked against both tests.
    void pls() {
        QCOMPARE(plsPlaylist(sampleEntries()),
                 QByteArray("[playlist]\r\n"
                            "File1=http://10.0.0.1:8000\r\nTitle1=Caf\xc3\xa9 del Mar\r\n"
                            "Length1=-1\r\n"
                            "File2=http://radio.example.org:8080\r\n"
                            "Title2=radio.example.org:8080\r\nLength2=-1\r\n"
                            "File3=http://10.0.0.3:9000\r\nTitle3=Two  Lines\r\nLength3=-1\r\n"
                            "NumberOfEntries=3\r\nVersion=2\r\n"));
    }

    // Both playlists are files to import too: they give back the keys they were written from.
    void playlistsReadBack() {
        const std::vector<FavouriteEntry> entries = sampleEntries();
        // The keys are expected in the order of the entries, not sorted.
        const KeyList keys = {"10.0.0.1:8000", "radio.example.org:8080", "10.0.0.3:9000"};
        for (const QByteArray& written : {m3uPlaylist(entries), plsPlaylist(entries)}) {
            const FavouritesFileParse parse = parseFavouritesFile(written);
            QVERIFY2(parse.ok(), qPrintable(parse.error));
            QCOMPARE(keysOf(parse), keys);
        }
    }

    // Stations at mount paths go out at their stream addresses (https where the directory gave
    // it) and come back with the same keys.
    void pathStationsReadBack() {
        const std::vector<FavouriteEntry> entries = {
            {"s.example:443/a", QStringLiteral("S"), "https://s.example:443/a"},
            {"10.0.0.1:8000/jazz", QString(), QByteArray()},
            {"[::1]:8001/m", QString(), QByteArray()}};
        for (const QByteArray& written : {m3uPlaylist(entries), plsPlaylist(entries)}) {
            // The address is looked for together with the line end after it, CR in the PLS text
            // and LF in the M3U text. That shows that the port 443 is written out and that nothing
            // is added behind the path.
            QVERIFY(written.contains("https://s.example:443/a\r") ||
                    written.contains("https://s.example:443/a\n"));
            QVERIFY(written.contains("http://10.0.0.1:8000/jazz"));
            const FavouritesFileParse parse = parseFavouritesFile(written);
            QVERIFY2(parse.ok(), qPrintable(parse.error));
            QCOMPARE(keysOf(parse),
                     (KeyList{"s.example:443/a", "10.0.0.1:8000/jazz", "[::1]:8001/m"}));
        }
    }

    // A station of the person's own keeps its name, its stream address and its mark through
    // both playlists; the others come back unmarked. A favourites file has keys only.
    void ownStationsReadBack() {
        const std::vector<FavouriteEntry> entries = {
            {"r.example:8443/live", QStringLiteral("Caf\u00e9 Nuit"), "https://r.example:8443/live",
             true},
            {"10.0.0.1:8000", QStringLiteral("Listed"), QByteArray(), false},
            {"10.0.0.2:8000/a", QStringLiteral("Mine"), "http://10.0.0.2:8000/a", true}};
        for (const QByteArray& written : {m3uPlaylist(entries), plsPlaylist(entries)}) {
            const FavouritesFileParse parse = parseFavouritesFile(written);
            QVERIFY2(parse.ok(), qPrintable(parse.error));
            // The sizes must agree before the loop uses one index for both lists; a failed
            // comparison leaves the test here.
            QCOMPARE(parse.entries.size(), entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                QCOMPARE(parse.entries[i].key, entries[i].key);
                QCOMPARE(parse.entries[i].name, entries[i].name);
                QCOMPARE(parse.entries[i].own, entries[i].own);
            }
            // An https stream survives as it was. The second entry went out without a stream and
            // comes back with the one built from its key, so a playlist read back can hold more
            // than the entry it was written from.
            QCOMPARE(parse.entries[0].stream, QByteArray("https://r.example:8443/live"));
            QCOMPARE(parse.entries[1].stream, QByteArray("http://10.0.0.1:8000"));
        }
        // A bare key line gives an entry too, but with name and stream empty and the mark off.
        const FavouritesFileParse keys = parseFavouritesFile("10.0.0.1:8000\r\n");
        QCOMPARE(keys.entries.size(), std::size_t(1));
        QVERIFY(keys.entries[0].name.isEmpty() && keys.entries[0].stream.isEmpty());
        QVERIFY(!keys.entries[0].own);
    }

    // What a station's site offers at its playlist address: the first entry is its stream.
    void stationPlaylists_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("stream"); // empty: no stream in it
        QTest::addColumn<QString>("name");
        QTest::newRow("m3u without its first line")
            << QByteArray("http://a.example:8000/live\r\nhttp://b.example/\r\n")
            << QByteArray("http://a.example:8000/live") << QString();
        QTest::newRow("extended m3u")
            << QByteArray("#EXTM3U\n#EXTINF:-1, Radio Nord \nhttps://r.example/s\n")
            << QByteArray("https://r.example:443/s") << QStringLiteral("Radio Nord");
        // The byte E9 followed by a line end is not valid UTF-8, so the title is read as
        // Windows-1252. The #EXTM3U line is missing here as well.
        QTest::newRow("title in Windows-1252")
            << QByteArray("#EXTINF:-1,Caf\xe9\nhttp://c.example:8000\n")
            << QByteArray("http://c.example:8000") << QStringLiteral("Caf\u00e9");
        // The first entry is the one whose File line comes first, not the one numbered 1: File2
        // stands before File1, so its stream wins. The title is matched by number, which gives
        // "Second" although Title1 came earlier.
        QTest::newRow("pls, title first")
            << QByteArray("[playlist]\nNumberOfEntries=2\nTitle1=First\nTitle2=Second\n"
                          "File2=http://y.example:8000/b\nFile1=http://x.example:8000/a\n")
            << QByteArray("http://y.example:8000/b") << QStringLiteral("Second");
        QTest::newRow("pls without entries")
            << QByteArray("[playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n") << QByteArray()
            << QString();
        QTest::newRow("m3u of comments") << QByteArray("#EXTM3U\n# nothing here\n") << QByteArray()
                                         << QString();
        QTest::newRow("web page") << QByteArray("<html><body>Listen</body></html>\n")
                                  << QByteArray() << QString();
        // An http address further down does not make up for a first entry that is no web stream;
        // the result stays empty.
        QTest::newRow("a file first") << QByteArray("#EXTM3U\nfile:///a.mp3\nhttp://a.example/\n")
                                      << QByteArray() << QString();
    }
    void stationPlaylists() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, stream);
        QFETCH(QString, name);
        const FavouritesFileParse parse = parseStationPlaylist(content);
        // An empty stream column means that no entry may be found. The early return keeps front()
        // below from being called on an empty list.
        if (stream.isEmpty()) {
            QVERIFY(parse.entries.empty());
            return;
        }
        QVERIFY(!parse.entries.empty());
        QCOMPARE(parse.entries.front().stream, stream);
        QCOMPARE(parse.entries.front().name, name);
        // A playlist that yields a station stream must not be taken for HLS at the same time.
        QVERIFY(!isHlsPlaylist(content));
    }

    void hlsPlaylists_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("hls");
        QTest::newRow("master") << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nlow/a.m3u8\n")
                                << true;
        // The tags must be recognised with CR LF line ends too.
        QTest::newRow("media, CR LF")
            << QByteArray("#EXTM3U\r\n#EXT-X-TARGETDURATION:6\r\n#EXTINF:6,\r\nseg1.aac\r\n")
            << true;
        // #EXTINF occurs in HLS and in plain station lists alike, so it must not decide the
        // matter.
        QTest::newRow("stations") << QByteArray("#EXTM3U\n#EXTINF:-1,A\nhttp://a.example/\n")
                                  << false;
        // An #EXT-X tag counts only below the #EXTM3U header.
        QTest::newRow("tag without header") << QByteArray("#EXT-X-VERSION:3\n") << false;
    }
    void hlsPlaylists() {
        QFETCH(QByteArray, content);
        QFETCH(bool, hls);
        QCOMPARE(isHlsPlaylist(content), hls);
    }

    void goodFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<KeyList>("keys");
        QTest::newRow("favourites, CR LF") << QByteArray("10.0.0.1:8000\r\n10.0.0.2:8002\r\n")
                                           << KeyList{"10.0.0.1:8000", "10.0.0.2:8002"};
        // Blank lines are skipped, the last line counts without a line end, and 65535 is still a
        // valid port.
        QTest::newRow("favourites, LF, no last end, blank lines")
            << QByteArray("\n10.0.0.1:8000\n\n\nhost-name.example:65535")
            << KeyList{"10.0.0.1:8000", "host-name.example:65535"};
        // The literal is split because a hex escape takes in all hex digits that follow; the "1"
        // of the address would otherwise join "\xbf". The mark itself must not end up in the first
        // key.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf"
                                                       "10.0.0.1:1\n")
                                         << KeyList{"10.0.0.1:1"};
        QTest::newRow("empty file") << QByteArray() << KeyList{};
        QTest::newRow("m3u of another player")
            << QByteArray("#EXTM3U\n#EXTINF:123,Some title\nHTTP://Stream.Example:8000/live\n"
                          "# a comment\nhttp://10.1.2.3/\n")
            << KeyList{"Stream.Example:8000/live", "10.1.2.3:80"};
        // The section name matches in any letter case, blanks around an address are dropped, and
        // the keys follow the order of the File lines, not their numbers.
        QTest::newRow("pls of another player, odd order")
            << QByteArray("[Playlist]\nVersion=2\nTitle2=B\nFile2=http://10.0.0.2:8000/x\n"
                          "NumberOfEntries=2\nFile1= http://10.0.0.1:8000 \n")
            << KeyList{"10.0.0.2:8000/x", "10.0.0.1:8000"};
        // A stream at a mount path is a station of its own; the key keeps the path.
        QTest::newRow("favourites with paths and IPv6")
            << QByteArray("10.0.0.1:8000/jazz.ogg\n[2001:db8::1]:8000/live?x=1\n[::1]:80\n")
            << KeyList{"10.0.0.1:8000/jazz.ogg", "[2001:db8::1]:8000/live?x=1", "[::1]:80"};
        QTest::newRow("https in a playlist")
            << QByteArray("#EXTM3U\nhttps://s.example/a\n") << KeyList{"s.example:443/a"};
    }
    void goodFiles() {
        QFETCH(QByteArray, content);
        QFETCH(KeyList, keys);
        const FavouritesFileParse parse = parseFavouritesFile(content);
        QVERIFY2(parse.ok(), qPrintable(parse.error));
        // Line numbers of errors count from 1, so 0 stands for no error.
        QCOMPARE(parse.errorLine, 0);
        QCOMPARE(keysOf(parse), keys);
    }

    void badFiles_data() {
        // The problem column holds a piece of the expected message, and the line column the line
        // it must name.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no port") << QByteArray("10.0.0.1:8000\r\n10.0.0.2\r\n") << 2
                                 << QStringLiteral("no port");
        QTest::newRow("port out of range")
            << QByteArray("10.0.0.1:70000\n") << 1 << QStringLiteral("port");
        // Blank lines are skipped as entries but still counted, so the port on the third line is
        // reported at 3.
        QTest::newRow("port zero") << QByteArray("\n\n10.0.0.1:0\n") << 3 << QStringLiteral("port");
        QTest::newRow("port with a sign")
            << QByteArray("10.0.0.1:+80\n") << 1 << QStringLiteral("port");
        QTest::newRow("blank inside")
            << QByteArray("a:1\nmy station:8000\n") << 2 << QStringLiteral("character");
        QTest::newRow("no address") << QByteArray(":8000") << 1 << QStringLiteral("no address");
        QTest::newRow("control character")
            << QByteArray("10.0.0.1:80\n10.0\x01.0.1:80\n") << 2 << QStringLiteral("character");
        // The host alone is 254 characters long, which is over the accepted length; the port is
        // valid, so only the length can be the reason.
        QTest::newRow("address too long")
            << QByteArray(QByteArray(254, 'a') + ":80") << 1 << QStringLiteral("longer");
        QTest::newRow("m3u entry not http") << QByteArray("#EXTM3U\r\nfile:///music/a.mp3\r\n") << 2
                                            << QStringLiteral("stream address");
        QTest::newRow("m3u entry with bad port")
            << QByteArray("#EXTM3U\n\nhttp://10.0.0.1:99999/\n") << 3 << QStringLiteral("port");
        QTest::newRow("pls line without equals")
            << QByteArray("[playlist]\nFile1=http://10.0.0.1:8000\ngarbage\n") << 3
            << QStringLiteral("PLS");
        // The length is given so that the array takes exactly these 8 bytes. Without a playlist
        // header the content is read as bare keys, and its first line has no colon.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n", 8) << 1
                                << QStringLiteral("no port");
    }
    void badFiles() {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        QFETCH(QString, problem);
        const FavouritesFileParse parse = parseFavouritesFile(content);
        QVERIFY(!parse.ok());
        QCOMPARE(parse.errorLine, line);
        // Only a part of the message is compared, so its wording can change around that part.
        QVERIFY2(parse.error.contains(problem), qPrintable(parse.error));
    }
};

// Supplies main() with a QCoreApplication, so the tests need no display. The .moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFavouritesFile)
#include "tst_favouritesfile.moc"
