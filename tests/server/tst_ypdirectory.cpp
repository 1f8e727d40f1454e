// tunemark-server as a directory stream servers announce themselves to: the protocol, its
// limits, the lists, yp.xml and the Radio Browser answers made from the announced streams, and
// a directory that outlives a restart.
#include "httpclient.h"
#include "query/catalogue.h"
#include "query/listformat.h"
#include "support/companionserver.h"
#include "ypclient.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

using namespace tunemark;
using namespace tunemark::test;

namespace {

const QString mainHost = QStringLiteral("127.0.3.90");

using Record = QHash<QByteArray, QByteArray>;

// Every record of a list document by field name, the stream fields too.
std::vector<Record> records(const QByteArray& document) {
    // The document is a flat run of backslash-separated parts: the field count, that many names,
    // then the values record by record. For "\fieldcount\2\a\b\1\2" the split gives "",
    // "fieldcount", "2", "a", "b", "1", "2", so the names start at index 3 and the first record at
    // index 5.
    const QList<QByteArray> parts = document.split('\\');
    std::vector<Record> out;
    // The size is tested first because the count is read from parts[2] further down. A document of
    // another shape gives no records rather than an error.
    if (parts.size() < 3 || parts[1] != "fieldcount")
        return out;
    const int n = parts[2].trimmed().toInt();
    // toInt gives 0 for text that is no number, and a count of 0 would leave the loop below
    // stepping by nothing for ever. A document that ends before its names are complete is turned
    // away here too.
    if (n <= 0 || parts.size() < 3 + n)
        return out;
    const QList<QByteArray> names = parts.mid(3, n);
    // The values are taken n at a time, and the bound leaves out an incomplete record at the end.
    // With n = 8 and 12 values left, one record is read and the last 4 values are dropped.
    for (qsizetype i = 3 + n; i + n <= parts.size(); i += n) {
        Record r;
        for (int f = 0; f < n; ++f)
            r.insert(names[f], parts[i + f]);
        out.push_back(r);
    }
    return out;
}

// The word is appended to "/info-" as it stands, so an empty word asks for the All list. Each call
// makes a new request, which lets the waiting macros poll through it.
std::vector<Record> list(const QString& host, const QByteArray& word) {
    return records(
        httpGet(QStringLiteral("http://%1:8000/info-").arg(host) + QString::fromLatin1(word)).body);
}

// The record of the stream with this full address, or an empty one.
Record streamIn(const QString& host, const QByteArray& word, const QByteArray& listenUrl) {
    // The first match is returned, so a stream listed twice looks the same as one listed once;
    // tests that care about duplicates count the records themselves. On the empty record value()
    // gives empty bytes, so a field can be compared before the stream has appeared.
    for (const Record& r : list(host, word)) {
        if (r.value("listenurl") == listenUrl)
            return r;
    }
    return {};
}

// The address must agree with the one ypAddForm announces for a mount, since listings are found by
// comparing the full text. No test here starts a server at this address: the listings exist by
// announcement alone.
QByteArray streamUrl(const QByteArray& mount) {
    return "http://127.0.7.9:8000" + mount;
}

// The path must begin with a slash. An answer that is not a JSON array, such as an object, comes
// back as an empty array.
QJsonArray json(const QString& host, const QString& pathAndQuery) {
    return QJsonDocument::fromJson(
               httpGet(QStringLiteral("http://%1:8000").arg(host) + pathAndQuery).body)
        .array();
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared, calling a test once
// per row where a _data slot of the same name exists. The tests on mainHost share one server and
// its database, so each removes what it added: later ones compare list sizes with the catalogue
// plus exactly one stream. Tests that need other limits, a short expiry or a restart start a
// server of their own.
class TestYpDirectory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void addTouchRemove();
    void sessionIdsAreUnguessable();
    void protocolEdges_data();
    void protocolEdges();
    void genresFromTheBroadcastersWords_data();
    void genresFromTheBroadcastersWords();
    void floodOfAddsIsBounded();
    void reAddReplacesTheListing();
    void listingsExpire();
    void expiredListingLeavesTheDocumentsAtOnce();
    void oneListingPerStream();
    void streamsListenersMustNotBeAimedAt_data();
    void streamsListenersMustNotBeAimedAt();
    void directoryOutlivesARestart();
    void ypXmlListsEveryStation();
    void radioBrowserSearchAndClicks();
    void exportCarriesTheLiveDirectory();

private:
    // Declared before server_ and so destroyed after it: the log and database files outlive the
    // object that runs the server using them.
    QTemporaryDir dir_;
    std::unique_ptr<CompanionServer> server_;
    // The stations of the server's own catalogue file, parsed here independently of its answers.
    // Expected list sizes are worked out from them, so the tests hold when the catalogue changes.
    std::vector<CatalogueStation> catalogue_;
};

// A failed check here makes Qt Test skip the remaining tests, so they can use server_ and
// catalogue_ without checking them.
void TestYpDirectory::initTestCase() {
    // The database path is named again in exportCarriesTheLiveDirectory, which opens the same file
    // from a second process. The two must stay the same.
    server_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", mainHost, "--udp-port", "0", "--motd-log",
                    dir_.filePath(QStringLiteral("motd.log")), "--directory",
                    dir_.filePath(QStringLiteral("main.sqlite"))});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    QFile f(CompanionServer::dataDirectory() + QStringLiteral("/catalogue.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    catalogue_ = parseCatalogue(f.readAll()).stations;
}

void TestYpDirectory::addTouchRemove() {
    const YpReply added = ypPost(mainHost, ypAddForm("Smooth Test", "Smooth Jazz", "/smooth.mp3"));
    QCOMPARE(added.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY2(added.ok(), added.head.constData());
    QCOMPARE(added.header("TouchFreq"), QByteArray("60"));
    const QByteArray sid = added.header("SID");
    QVERIFY(!added.header("YPMessage").isEmpty());

    // Lists follow streams that come and go within a quarter of a second.
    QTRY_VERIFY_WITH_TIMEOUT(!streamIn(mainHost, "Jazz", streamUrl("/smooth.mp3")).isEmpty(), 2000);
    // Fetched again because the waiting macro keeps nothing of what it saw. The fields checked
    // next then come from one and the same answer.
    Record jazz = streamIn(mainHost, "Jazz", streamUrl("/smooth.mp3"));
    QCOMPARE(jazz.value("hostname"), QByteArray("Smooth Test"));
    QCOMPARE(jazz.value("ip"), QByteArray("127.0.7.9:8000"));
    QCOMPARE(jazz.value("bitrate"), QByteArray("128"));
    QCOMPARE(jazz.value("genre"), QByteArray("Smooth Jazz"));
    // The add carries no audience, so the count is 0 until the first touch below reports one.
    QCOMPARE(jazz.value("numplayers"), QByteArray("0"));
    QCOMPARE(jazz.value("uptime"), QByteArray("0M"));
    QCOMPARE(jazz.value("url"), QByteArray("http://127.0.7.9/"));
    // In the All list too, and in no genre it does not name.
    QVERIFY(!streamIn(mainHost, "", streamUrl("/smooth.mp3")).isEmpty());
    // An empty answer means something here because the stream has just been seen in Jazz and All;
    // without that, it might merely not have been listed yet.
    QVERIFY(streamIn(mainHost, "Rock", streamUrl("/smooth.mp3")).isEmpty());
    // Readers that know only the eight fields still read the station.
    StationList parsed;
    parseStationList(httpGet(QStringLiteral("http://%1:8000/info-Jazz").arg(mainHost)).body,
                     parsed);
    // Announced streams follow the catalogue's stations in a list, so the one just added is the
    // last entry.
    QCOMPARE(parsed[parsed.size() - 1].name(), QByteArray("Smooth Test"));

    // In a form a plus sign stands for a space, so the title arrives as "Miles - So What".
    const YpReply touched = ypPost(
        mainHost, "action=touch&sid=" + sid + "&st=Miles+-+So+What&listeners=5&max_listeners=50");
    QVERIFY2(touched.ok(), touched.head.constData());
    // Once the song is visible the whole touch has been taken over, so the listener counts sent
    // with it can be read below without another wait. The limit is longer than for an add because
    // touches reach the lists more slowly.
    QTRY_COMPARE_WITH_TIMEOUT(streamIn(mainHost, "Jazz", streamUrl("/smooth.mp3")).value("song"),
                              QByteArray("Miles - So What"), 5000);
    jazz = streamIn(mainHost, "Jazz", streamUrl("/smooth.mp3"));
    QCOMPARE(jazz.value("numplayers"), QByteArray("5"));
    QCOMPARE(jazz.value("maxplayers"), QByteArray("50"));

    const YpReply removed = ypPost(mainHost, "action=remove&sid=" + sid);
    QVERIFY2(removed.ok(), removed.head.constData());
    // Looked up in the All list, which holds streams of any genre, so absence there covers Jazz as
    // well.
    QTRY_VERIFY_WITH_TIMEOUT(streamIn(mainHost, "", streamUrl("/smooth.mp3")).isEmpty(), 2000);
    // The session is over.
    QVERIFY(!ypPost(mainHost, "action=touch&sid=" + sid + "&listeners=1").ok());
    QVERIFY(server_->waitForOutput("yp add from", 5000));
}

void TestYpDirectory::sessionIdsAreUnguessable() {
    // Holds the ids given out so far: it shows up a repeat and later serves to remove the five
    // listings.
    QSet<QByteArray> seen;
    for (int i = 0; i < 5; ++i) {
        const YpReply r = ypPost(mainHost, ypAddForm("Id " + QByteArray::number(i), "Talk",
                                                     "/id" + QByteArray::number(i)));
        QVERIFY(r.ok());
        const QByteArray sid = r.header("SID");
        // Exactly 32 lower-case hexadecimal digits, which has room for 128 bits. The anchors
        // matter: without them a longer id that merely contains such a run would pass.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                     .match(QString::fromLatin1(sid))
                     .hasMatch(),
                 sid.constData());
        QVERIFY(!seen.contains(sid));
        seen.insert(sid);
    }
    // One digit off is another, unknown session; nothing else about a session id is known.
    const QByteArray sid = *seen.begin();
    // The altered id keeps the valid form, so it is refused for being unknown and not for its
    // shape. "7f..." becomes "af...", and "a3..." becomes "b3...", since replacing "a" by "a"
    // would change nothing.
    QByteArray near = sid;
    near[0] = near[0] == 'a' ? 'b' : 'a';
    QVERIFY(!ypPost(mainHost, "action=touch&sid=" + near + "&listeners=1").ok());
    QVERIFY(!ypPost(mainHost, "action=remove&sid=" + near).ok());
    // Removing with the real ids also shows that the two failed requests left the sessions as they
    // were.
    for (const QByteArray& s : std::as_const(seen))
        QVERIFY(ypPost(mainHost, "action=remove&sid=" + s).ok());
}

void TestYpDirectory::protocolEdges_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("message"); // YPMessage; empty: no directory answer at all
    // Works out Content-Length from the form, so a row made with it tests the directory's answer
    // to the fields. Rows about the framing itself write their request by hand.
    auto post = [](const QByteArray& form) {
        return "POST /cgi-bin/yp-cgi HTTP/1.1\r\nContent-Length: " +
               QByteArray::number(form.size()) + "\r\n\r\n" + form;
    };
    // This id has the right form and the one in the next row does not, yet both get the same
    // message. Refusals by the protocol travel in YPMessage under status 200; HTTP error codes are
    // for requests that cannot be read as a form.
    QTest::newRow("touch, unknown session")
        << post("action=touch&sid=0123456789abcdef0123456789abcdef&listeners=1")
        << QByteArray("HTTP/1.1 200 OK") << QByteArray("SID not recognised");
    QTest::newRow("remove, unknown session")
        << post("action=remove&sid=nope") << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("SID not recognised");
    QTest::newRow("touch, no session")
        << post("action=touch&listeners=1") << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("Missing SID");
    QTest::newRow("unknown action")
        << post("action=list") << QByteArray("HTTP/1.1 200 OK") << QByteArray("Unknown action");
    QTest::newRow("no action") << post("sn=x") << QByteArray("HTTP/1.1 200 OK")
                               << QByteArray("No action");
    QTest::newRow("add, no stream address")
        << post("action=add&sn=x&genre=Jazz") << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("Missing listenurl");
    QTest::newRow("add, stream that is not http")
        << post("action=add&sn=x&listenurl=file%3A%2F%2F%2Fetc%2Fpasswd")
        << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("listenurl must be an http or https address");
    QTest::newRow("add, stream address too long")
        << post("action=add&sn=x&listenurl=http://a/" + QByteArray(1000, 'a'))
        << QByteArray("HTTP/1.1 200 OK") << QByteArray("listenurl too long");
    QTest::newRow("add, stream on port 0")
        << post("action=add&sn=x&listenurl=http://127.0.7.9:0/zero")
        << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("listenurl names port 0, where no stream can be");
    // The same action is accepted in a query string, and a request made with HTTP/1.0 gets its
    // status line in that version.
    QTest::newRow("add as a GET query")
        << QByteArray("GET /cgi-bin/yp-cgi?action=add&sn=Get&listenurl=http://127.0.7.9:8000/get "
                      "HTTP/1.0\r\n\r\n")
        << QByteArray("HTTP/1.0 200 OK") << QByteArray("Successfully added");
    // The form is over 13000 bytes, which is still accepted. What is too long is each single text,
    // and protocolEdges checks the lengths that reach the list.
    QTest::newRow("add, oversized texts are cut")
        << post("action=add&listenurl=http://127.0.7.9:8000/long&sn=" + QByteArray(5000, 'n') +
                "&desc=" + QByteArray(5000, 'd') + "&genre=" + QByteArray(3000, 'g'))
        << QByteArray("HTTP/1.1 200 OK") << QByteArray("Successfully added");
    // Just 100 of the announced 100000 bytes are sent, so the refusal has to follow from the
    // declared length and cannot wait for the body.
    QTest::newRow("form too large")
        << "POST /cgi-bin/yp-cgi HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100, 'a')
        << QByteArray("HTTP/1.1 413 Content Too Large") << QByteArray();
    QTest::newRow("no length") << QByteArray("POST /cgi-bin/yp-cgi HTTP/1.1\r\n\r\naction=add")
                               << QByteArray("HTTP/1.1 411 Length Required") << QByteArray();
    // A chunked body states no total length up front, and so gets the same 411 as a request
    // without Content-Length.
    QTest::newRow("body in chunks")
        << QByteArray("POST /cgi-bin/yp-cgi HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\naction\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 411 Length Required") << QByteArray();
    // The empty status is a mark for protocolEdges, which then sends this form to a list's path
    // and fills in the status expected there.
    QTest::newRow("a form elsewhere") << post("action=add") << QByteArray() << QByteArray();
}

void TestYpDirectory::protocolEdges() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, message);
    if (statusLine.isEmpty()) {
        // Only the directory's path takes a form.
        request.replace("/cgi-bin/yp-cgi", "/info-Jazz");
        statusLine = "HTTP/1.1 405 Method Not Allowed";
    }
    const YpReply r = ypRaw(mainHost, request);
    QCOMPARE(r.statusLine, statusLine);
    // Rows that end in an HTTP error expect an empty message, so this also checks that such
    // answers carry no YPMessage. They stop just below, as there is no directory answer to look
    // at.
    QCOMPARE(r.header("YPMessage"), message);
    if (message.isEmpty())
        return;
    const bool added = message == "Successfully added";
    QCOMPARE(r.header("YPResponse"), added ? QByteArray("1") : QByteArray("0"));
    // A session id must be there exactly when the stream was added; a refusal that handed one out
    // would fail here.
    QCOMPARE(r.header("SID").isEmpty(), !added);
    if (!added)
        return;
    // Two rows succeed, one with the mount /long and the other with /get. The request text tells
    // which one is running.
    const QByteArray url = request.contains("/long") ? streamUrl("/long") : streamUrl("/get");
    QTRY_VERIFY_WITH_TIMEOUT(!streamIn(mainHost, "", url).isEmpty(), 2000);
    // For the /long row the name was sent with 5000 bytes and the genre with 3000, and at most 200
    // of each may reach the list. For /get the limits hold trivially.
    QVERIFY(streamIn(mainHost, "", url).value("hostname").size() <= 200);
    QVERIFY(streamIn(mainHost, "", url).value("genre").size() <= 200);
    // Takes the stream out of the shared directory again, which later tests count on.
    QVERIFY(ypPost(mainHost, "action=remove&sid=" + r.header("SID")).ok());
}

void TestYpDirectory::genresFromTheBroadcastersWords_data() {
    QTest::addColumn<QByteArray>("genre");
    QTest::addColumn<QByteArrayList>("lists");
    QTest::newRow("a synonym") << QByteArray("Alternative") << QByteArrayList{"Rock"};
    // One text may name several genres, each in the broadcaster's own wording: "hip hop" leads to
    // Rap and "80's" to 80s.
    QTest::newRow("two genres") << QByteArray("hip hop / 80's") << QByteArrayList{"Rap", "80s"};
    QTest::newRow("no genre: All only") << QByteArray("Polka") << QByteArrayList{};
}

void TestYpDirectory::genresFromTheBroadcastersWords() {
    QFETCH(QByteArray, genre);
    QFETCH(QByteArrayList, lists);
    // The genre text itself may hold spaces and slashes, as "hip hop / 80's" does. Its hash gives
    // each row a mount made of digits instead.
    const QByteArray mount = "/genre-" + QByteArray::number(qHash(genre));
    const YpReply r = ypPost(mainHost, ypAddForm("Genre test", genre, mount));
    QVERIFY(r.ok());
    QTRY_VERIFY_WITH_TIMEOUT(!streamIn(mainHost, "", streamUrl(mount)).isEmpty(), 2000);
    // Goes through all the genres and not just the expected ones, so a stream that turns up in one
    // list too many fails as surely as one that is missing.
    for (const GenreInfo& g : genres()) {
        const bool listed = !streamIn(mainHost, g.word, streamUrl(mount)).isEmpty();
        // The All list is the genre with an empty word, and it must hold the stream whatever its
        // genre. For "Polka" it is the one list where the stream is expected.
        QCOMPARE(listed, *g.word == 0 || lists.contains(g.word));
    }
    QVERIFY(ypPost(mainHost, "action=remove&sid=" + r.header("SID")).ok());
}

// Works with small limits, 5 listings per address and 8 in all, so that each refusal can be
// reached with a handful of adds. The last argument of ypPost sets the address an add comes from,
// which is what the server counts by.
void TestYpDirectory::floodOfAddsIsBounded() {
    const QString host = QStringLiteral("127.0.3.91");
    CompanionServer server({"--listen", host, "--udp-port", "0", "--motd-log",
                            dir_.filePath(QStringLiteral("flood.log")), "--yp-max-per-address", "5",
                            "--yp-max-listings", "8"});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    int accepted = 0;
    QByteArray lastRefusal;
    for (int i = 0; i < 40; ++i) {
        // Every add names a mount of its own; a repeated one would replace its listing instead of
        // using up another place.
        const YpReply r = ypPost(host, ypAddForm("Flood", "Jazz", "/f" + QByteArray::number(i)),
                                 QStringLiteral("127.0.9.1"));
        QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 200 OK"));
        if (r.ok())
            ++accepted;
        else
            lastRefusal = r.header("YPMessage");
    }
    // The first five are taken and the other 35 refused. Refusals keep status 200, as the loop
    // checks, and give their reason in YPMessage.
    QCOMPARE(accepted, 5);
    QCOMPARE(lastRefusal, QByteArray("Too many listings from this address"));
    // Another stream server still gets in; from three quarters of the directory's bound on,
    // a stream server listed already waits so that the rest is there for new ones.
    QVERIFY(ypPost(host, ypAddForm("Other", "Jazz", "/o0"), QStringLiteral("127.0.9.2")).ok());
    QVERIFY(ypPost(host, ypAddForm("Other", "Jazz", "/o1"), QStringLiteral("127.0.9.2"))
                .header("YPMessage")
                .startsWith("The directory is nearly full"));
    // Two addresses that have nothing listed yet still get in and take places 7 and 8.
    for (const char* from : {"127.0.9.3", "127.0.9.4"})
        QVERIFY(ypPost(host, ypAddForm("New", "Jazz", QByteArray("/new-") + from),
                       QString::fromLatin1(from))
                    .ok());
    // The ninth stream finds no place left even though its address is new, so the message differs
    // from the two before.
    const YpReply full = ypPost(host, ypAddForm("Last", "Jazz", "/l"), QStringLiteral("127.0.9.5"));
    QCOMPARE(full.header("YPMessage"), QByteArray("The directory is full"));
    // Eight streams on top of the catalogue: the refused adds have left nothing in the list, and
    // catalogue stations do not count towards the limit.
    QTRY_COMPARE_WITH_TIMEOUT(int(list(host, "").size()), int(catalogue_.size()) + 8, 2000);
    // The announcing address is what the log names.
    QVERIFY(server.output().contains("yp add from 127.0.9.2: ok"));
}

void TestYpDirectory::reAddReplacesTheListing() {
    const YpReply first = ypPost(mainHost, ypAddForm("Again", "Country", "/again"));
    QVERIFY(first.ok());
    const YpReply second = ypPost(mainHost, ypAddForm("Again, renamed", "Country", "/again"));
    QVERIFY(second.ok());
    // Adding the same stream address again opens a new session; the old id stops working, as the
    // touch below shows.
    QVERIFY(second.header("SID") != first.header("SID"));
    QTRY_COMPARE_WITH_TIMEOUT(streamIn(mainHost, "Country", streamUrl("/again")).value("hostname"),
                              QByteArray("Again, renamed"), 2000);
    int found = 0;
    // Counts the matches itself, since streamIn stops at the first and would hide a second
    // listing. A true comparison adds 1.
    for (const Record& r : list(mainHost, "Country"))
        found += r.value("listenurl") == streamUrl("/again");
    QCOMPARE(found, 1);
    QCOMPARE(streamIn(mainHost, "Country", streamUrl("/again")).value("hostname"),
             QByteArray("Again, renamed"));
    QVERIFY(!ypPost(mainHost, "action=touch&sid=" + first.header("SID")).ok());
    QVERIFY(ypPost(mainHost, "action=remove&sid=" + second.header("SID")).ok());
}

void TestYpDirectory::listingsExpire() {
    const QString host = QStringLiteral("127.0.3.92");
    // The expiry is 2 seconds here so that the test can watch a listing run out.
    CompanionServer server({"--listen", host, "--udp-port", "0", "--motd-log",
                            dir_.filePath(QStringLiteral("expiry.log")), "--yp-expiry", "2"});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const YpReply kept = ypPost(host, ypAddForm("Kept", "Pop", "/kept"));
    const YpReply left = ypPost(host, ypAddForm("Left", "Pop", "/left"));
    QVERIFY(kept.ok() && left.ok());
    QElapsedTimer clock;
    clock.start();
    // One keeps touching; the other falls silent and goes within the expiry and a sweep.
    while (!streamIn(host, "Pop", streamUrl("/left")).isEmpty()) {
        // A limit for the loop, which would otherwise go on for ever if the listing stayed. Expiry
        // is 2 seconds, so 6 leaves ample room on a slow machine.
        QVERIFY2(clock.elapsed() < 6000, "the silent listing did not expire");
        // Renews the kept listing about every 250 ms, well inside its 2 seconds. Both streams were
        // added together, so this touch is what sets them apart.
        QVERIFY(ypPost(host, "action=touch&sid=" + kept.header("SID") + "&listeners=2").ok());
        QTest::qWait(250);
    }
    // The lower bound shows that the listing lived out its time and was not dropped early. It is a
    // little under 2000 because the clock starts after the add was answered, when some of the 2
    // seconds had already passed.
    QVERIFY(clock.elapsed() >= 1900);
    QVERIFY(!streamIn(host, "Pop", streamUrl("/kept")).isEmpty());
    QCOMPARE(ypPost(host, "action=touch&sid=" + left.header("SID")).header("YPMessage"),
             QByteArray("SID not recognised"));
}

// Expiry has two steps: a listing's time runs out, and a later sweep deletes it. The test looks at
// the documents between the two, so its timing is tied to the sweep and not to the start of the
// server.
void TestYpDirectory::expiredListingLeavesTheDocumentsAtOnce() {
    const QString host = QStringLiteral("127.0.3.94");
    CompanionServer server({"--listen", host, "--udp-port", "0", "--motd-log",
                            dir_.filePath(QStringLiteral("expiry-at-once.log")), "--yp-expiry",
                            "2"});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // The sweep runs every half second here; catch one, then add just after it, so the listing
    // expires some 400 ms before the sweep that deletes it.
    QVERIFY(ypPost(host, ypAddForm("Swept", "Pop", "/swept")).ok());
    // The log line is written by a sweep, so its arrival fixes where in the half-second rhythm the
    // server is.
    QVERIFY(server.waitForOutput("1 listings expired", 5000));
    // Counting from that sweep, the add happens at about 100 ms and runs out at about 2100 ms.
    // Sweeps fall at 2000 and 2500 ms, so the listing is past its time but not yet deleted for
    // some 400 ms.
    QTest::qWait(100);
    const YpReply added = ypPost(host, ypAddForm("Brief", "Pop", "/brief"));
    // Taken after the answer, so the listing's own time began no later than this. Waiting until
    // 2050 ms past it is then long enough, with 50 ms to spare, and still ahead of the next sweep.
    const qint64 answeredMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(added.ok());
    // The stream must be seen once, or its absence afterwards would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!streamIn(host, "Pop", streamUrl("/brief")).isEmpty(), 1000);
    // Its last (and only) touch was before the answer: 2 s later it is gone.
    QTest::qWait(int(answeredMs + 2050 - QDateTime::currentMSecsSinceEpoch()));
    // No retry here, unlike most checks of this kind: a retrying one could wait until the sweep
    // had done its work and would pass without the rule being kept.
    QVERIFY(streamIn(host, "Pop", streamUrl("/brief")).isEmpty());
    QVERIFY(streamIn(host, "", streamUrl("/brief")).isEmpty());
    QVERIFY(!httpGet(QStringLiteral("http://%1:8000/yp.xml").arg(host)).body.contains("/brief"));
}

void TestYpDirectory::oneListingPerStream() {
    const QString host = QStringLiteral("127.0.3.95");
    CompanionServer server({"--listen", host, "--udp-port", "0", "--motd-log",
                            dir_.filePath(QStringLiteral("one-per-stream.log"))});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Builds the form by hand because these tests need to choose the spelling of the whole stream
    // address, not just the mount.
    auto form = [](const QByteArray& name, const QByteArray& listenUrl) {
        return "action=add&genre=Country&type=audio%2Fmpeg&sn=" + name + "&listenurl=" + listenUrl;
    };
    // Returns the names of all listings with this address, so a duplicate shows as a second name
    // and a takeover as a changed one.
    auto listed = [&] {
        QByteArrayList names;
        for (const Record& r : list(host, "Country")) {
            if (r.value("listenurl") == "http://127.0.7.9/blues")
                names.append(r.value("hostname"));
        }
        return names;
    };
    QVERIFY(
        ypPost(host, form("First", "HTTP://127.0.7.9:80/blues"), QStringLiteral("127.0.9.6")).ok());
    QTRY_COMPARE_WITH_TIMEOUT(listed(), QByteArrayList{"First"}, 2000);
    // The same stream spelt another way, from another address: still the first one's.
    const YpReply again =
        ypPost(host, form("Copy", "http://127.0.7.9/blues"), QStringLiteral("127.0.9.7"));
    QCOMPARE(again.header("YPMessage"),
             QByteArray("This stream is listed already, from another address"));
    // The stream's own host has the better claim.
    QVERIFY(ypPost(host, form("Own", "http://127.0.7.9/blues"), QStringLiteral("127.0.7.9")).ok());
    QTRY_COMPARE_WITH_TIMEOUT(listed(), QByteArrayList{"Own"}, 2000);
}

// Every listener connects to a listed stream on each refresh: the directory refuses addresses
// that would aim them at somebody else's machine, and says why.
void TestYpDirectory::streamsListenersMustNotBeAimedAt_data() {
    QTest::addColumn<QByteArray>("listenUrl");
    QTest::addColumn<QByteArray>("message");
    // It is the private address that is refused, not port 22; the message names the address alone.
    QTest::newRow("another private address's port 22")
        << QByteArray("http://10.1.2.3:22/")
        << QByteArray("The stream's address 10.1.2.3 is on a private network, which listeners "
                      "cannot reach");
    QTest::newRow("the cloud metadata address")
        << QByteArray("http://169.254.169.254/latest/meta-data/")
        << QByteArray("The stream's address 169.254.169.254 is the address of a cloud server's "
                      "metadata service, which is never listed");
    QTest::newRow("link-local IPv6")
        << QByteArray("http://[fe80::1]:8000/live")
        << QByteArray("The stream's address fe80::1 is a link-local address, which listeners "
                      "cannot reach");
    QTest::newRow("0.0.0.0") << QByteArray("http://0.0.0.0:8000/live")
                             << QByteArray("The stream's address 0.0.0.0 is no machine's address");
    QTest::newRow("broadcast")
        << QByteArray("http://255.255.255.255:8000/live")
        << QByteArray("The stream's address 255.255.255.255 is the broadcast address, which is "
                      "every machine of a network");
    // An IPv4 address wrapped in IPv6 is judged by the IPv4 address inside, and the message names
    // that one. Otherwise the wrapped spelling would get past the rule for private networks.
    QTest::newRow("private, inside IPv6")
        << QByteArray("http://[::ffff:192.168.0.1]:22/")
        << QByteArray("The stream's address 192.168.0.1 is on a private network, which listeners "
                      "cannot reach");
    // This is the shared server's own address and port with the path that takes adds. Listeners
    // following it would each send the directory another announcement.
    QTest::newRow("the directory's own announcing address")
        << QByteArray("http://127.0.3.90:8000/cgi-bin/yp-cgi?action=add&sn=Again&listenurl=http://"
                      "127.0.3.90:8000/")
        << QByteArray("The stream's address is where a directory takes announcements, not a "
                      "stream");
    // A stream server on the directory's own machine lists its loopback streams; the name is
    // looked up before the answer.
    QTest::newRow("a name for this machine")
        << QByteArray("http://localhost:8000/named") << QByteArray("Successfully added");
}

void TestYpDirectory::streamsListenersMustNotBeAimedAt() {
    QFETCH(QByteArray, listenUrl);
    QFETCH(QByteArray, message);
    const QString announcer = QStringLiteral("127.0.9.20");
    // The address is percent-encoded because one row holds "&sn=" and "&listenurl=" inside it;
    // unencoded, they would be read as further fields of this form.
    const YpReply r = ypPost(mainHost,
                             "action=add&sn=Aimed&genre=Talk&type=audio%2Fmpeg&listenurl=" +
                                 QUrl::toPercentEncoding(QString::fromLatin1(listenUrl)),
                             announcer);
    QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(r.header("YPMessage"), message);
    const bool added = message == "Successfully added";
    QCOMPARE(r.ok(), added);
    QCOMPARE(r.header("SID").isEmpty(), !added);
    // Looks for the name and not the address, as the name is the same for all rows.
    auto listed = [&] {
        for (const Record& rec : list(mainHost, "Talk")) {
            if (rec.value("hostname") == "Aimed")
                return true;
        }
        return false;
    };
    if (added) {
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 2000);
        QVERIFY(ypPost(mainHost, "action=remove&sid=" + r.header("SID"), announcer).ok());
        // Waits until the stream has left the list, so that nothing of it is still there for the
        // tests that follow.
        QTRY_VERIFY_WITH_TIMEOUT(!listed(), 2000);
    } else {
        QVERIFY(!listed());
    }
}

void TestYpDirectory::directoryOutlivesARestart() {
    const QString host = QStringLiteral("127.0.3.93");
    // Both runs get the same arguments, above all the same database file, which is what carries
    // the listings over.
    const QStringList arguments{"--listen",    host,
                                "--udp-port",  "0",
                                "--motd-log",  dir_.filePath(QStringLiteral("restart.log")),
                                "--directory", dir_.filePath(QStringLiteral("restart.sqlite"))};
    QByteArray sid;
    {
        CompanionServer server(arguments);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The bitrate of 192 differs from the 128 that streams added without one show, so the
        // check after the restart cannot be met by a default.
        const YpReply r = ypPost(host, ypAddForm("Durable", "Classical", "/durable", 192));
        QVERIFY(r.ok());
        sid = r.header("SID");
        QVERIFY(ypPost(host, "action=touch&sid=" + sid + "&listeners=4&st=Bach").ok());
        // The first server has to be down before the second starts, since both use the same
        // address and database. The touch came just before, so stopping must not lose it.
        QVERIFY(server.stop());
    }
    CompanionServer again(arguments);
    QVERIFY2(again.start(), qPrintable(again.errorString()));
    // Read once without waiting: the stored streams have to be in the lists as soon as the server
    // counts as started.
    const Record r = streamIn(host, "Classical", streamUrl("/durable"));
    QCOMPARE(r.value("bitrate"), QByteArray("192"));
    QCOMPARE(r.value("numplayers"), QByteArray("4"));
    QCOMPARE(r.value("song"), QByteArray("Bach"));
    // The stream server goes on with the session it had.
    QVERIFY(ypPost(host, "action=touch&sid=" + sid + "&listeners=6").ok());
    QVERIFY(ypPost(host, "action=remove&sid=" + sid).ok());
}

void TestYpDirectory::ypXmlListsEveryStation() {
    const YpReply r = ypPost(mainHost, ypAddForm("Xml <&> Test", "Jazz", "/xml"));
    QVERIFY(r.ok());
    // "A+%26+B" decodes to "A & B". Together with "<&>" in the name it puts characters into the
    // document that XML requires to be escaped.
    QVERIFY(
        ypPost(mainHost, "action=touch&sid=" + r.header("SID") + "&st=A+%26+B&listeners=1").ok());
    QTest::qWait(1100); // touches show within a second
    const HttpResult got = httpGet(QStringLiteral("http://%1:8000/yp.xml").arg(mainHost));
    QCOMPARE(got.status, 200);
    QVERIFY(got.contentType.startsWith("text/xml"));
    QXmlStreamReader xml(got.body);
    std::vector<QHash<QString, QString>> entries;
    QHash<QString, QString> entry;
    while (!xml.atEnd()) {
        // readElementText moves on to the end of the field it reads, so the end tags left over are
        // those of an entry or of the root. The root is left out of the second branch because
        // reading it as text would be an error, as it contains elements.
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("entry"))
            entry.clear();
        else if (xml.isStartElement() && xml.name() != QLatin1String("directory"))
            entry.insert(xml.name().toString(), xml.readElementText());
        else if (xml.isEndElement() && xml.name() == QLatin1String("entry"))
            entries.push_back(entry);
    }
    // The reader also reports its end when it meets malformed XML, so the loop finishes either way
    // and the difference shows here.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Holds because the earlier tests have taken their streams out of the shared directory. The
    // order is fixed as well: catalogue stations come first and the announced stream last.
    QCOMPARE(entries.size(), catalogue_.size() + 1);
    const auto& first = entries.front();
    QCOMPARE(first.value(QStringLiteral("server_name")),
             QString::fromUtf8(catalogue_.front().station.name));
    // The catalogue's key has no scheme, so it is put in front for the comparison.
    QCOMPARE(first.value(QStringLiteral("listen_url")),
             QStringLiteral("http://") + QString::fromLatin1(catalogue_.front().station.key()));
    QCOMPARE(first.value(QStringLiteral("bitrate")),
             QString::number(catalogue_.front().station.bitrate));
    const auto& live = entries.back();
    QCOMPARE(live.value(QStringLiteral("server_name")), QStringLiteral("Xml <&> Test"));
    QCOMPARE(live.value(QStringLiteral("listen_url")), QString::fromLatin1(streamUrl("/xml")));
    QCOMPARE(live.value(QStringLiteral("server_type")), QStringLiteral("audio/mpeg"));
    QCOMPARE(live.value(QStringLiteral("bitrate")), QStringLiteral("128"));
    QCOMPARE(live.value(QStringLiteral("genre")), QStringLiteral("Jazz"));
    QCOMPARE(live.value(QStringLiteral("current_song")), QStringLiteral("A & B"));
    QVERIFY(live.contains(QStringLiteral("channels")) &&
            live.contains(QStringLiteral("samplerate")));
    QVERIFY(ypPost(mainHost, "action=remove&sid=" + r.header("SID")).ok());
}

void TestYpDirectory::radioBrowserSearchAndClicks() {
    const YpReply r = ypPost(mainHost, ypAddForm("Browser Jazz", "Smooth Jazz, Lounge", "/rb"));
    QVERIFY(r.ok());
    // Gives the number of catalogue stations to expect under the tag; the announced stream comes
    // on top of it.
    const std::vector<Station> catalogueJazz = stationsOfGenre(catalogue_, "Jazz");

    QJsonArray byTag;
    QJsonObject live;
    // The lambda is called inside the macro's expression, so every retry fetches the list anew. It
    // also leaves the station's object in live, which the checks below read.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            byTag = json(mainHost, QStringLiteral("/json/stations/bytag/jazz"));
            for (const QJsonValue& v : std::as_const(byTag)) {
                if (v[QStringLiteral("name")] == QStringLiteral("Browser Jazz"))
                    live = v.toObject();
            }
            return !live.isEmpty();
        }(),
        2000);
    // The stream the previous test removed may still be listed for a moment.
    QTRY_COMPARE_WITH_TIMEOUT(json(mainHost, QStringLiteral("/json/stations/bytag/jazz")).size(),
                              qsizetype(catalogueJazz.size()) + 1, 2000);
    QCOMPARE(live.value(QStringLiteral("url")).toString(), QString::fromLatin1(streamUrl("/rb")));
    QCOMPARE(live.value(QStringLiteral("url_resolved")).toString(),
             QString::fromLatin1(streamUrl("/rb")));
    QCOMPARE(live.value(QStringLiteral("homepage")).toString(),
             QStringLiteral("http://127.0.7.9/"));
    // The broadcaster's own words come first, split at the comma and in lower case, followed by
    // the directory's genre they were matched to. That last tag is why the stream is found under
    // "jazz".
    QCOMPARE(live.value(QStringLiteral("tags")).toString(),
             QStringLiteral("smooth jazz,lounge,jazz"));
    QCOMPARE(live.value(QStringLiteral("codec")).toString(), QStringLiteral("MP3"));
    QCOMPARE(live.value(QStringLiteral("bitrate")).toInt(), 128);
    QCOMPARE(live.value(QStringLiteral("lastcheckok")).toInt(), 1);
    QCOMPARE(live.value(QStringLiteral("clickcount")).toInt(), 0);
    const QString id = live.value(QStringLiteral("stationuuid")).toString();
    QVERIFY(!id.isEmpty());

    // A play counts a click, and the most clicked come first.
    for (int i = 0; i < 2; ++i) {
        // Asking for the play address is what counts as a click, so the two rounds account for the
        // clickcount of 2 expected below. No other station is clicked in these tests, so this one
        // must come first.
        const QJsonObject url =
            QJsonDocument::fromJson(
                httpGet(QStringLiteral("http://%1:8000/json/url/").arg(mainHost) + id).body)
                .object();
        QCOMPARE(url.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(url.value(QStringLiteral("url")).toString(),
                 QString::fromLatin1(streamUrl("/rb")));
    }
    const QJsonArray top =
        json(mainHost, QStringLiteral("/json/stations/search?tag=jazz&hidebroken=true"
                                      "&order=clickcount&reverse=true&limit=3"));
    // The limit of 3 is reached because the catalogue has further jazz stations beside the
    // announced one.
    QCOMPARE(top.size(), 3);
    QCOMPARE(top[0][QStringLiteral("stationuuid")].toString(), id);
    QCOMPARE(top[0][QStringLiteral("clickcount")].toInt(), 2);
    // "All" is the most clicked of every station.
    const QJsonArray all = json(mainHost, QStringLiteral("/json/stations/search?order=clickcount"
                                                         "&reverse=true&limit=5"));
    QCOMPARE(all.size(), 5);
    QCOMPARE(all[0][QStringLiteral("stationuuid")].toString(), id);
    // A tag no station carries, and an unknown station.
    QCOMPARE(json(mainHost, QStringLiteral("/json/stations/bytag/polka")).size(), 0);
    const HttpResult unknown =
        httpGet(QStringLiteral("http://%1:8000/json/url/00000000-0000-0000-0000-000000000000")
                    .arg(mainHost));
    QCOMPARE(unknown.status, 404);
    // The default of true makes a missing "ok" fail the comparison, so the field has to be present
    // and false.
    QCOMPARE(QJsonDocument::fromJson(unknown.body)[QStringLiteral("ok")].toBool(true), false);
    QVERIFY(ypPost(mainHost, "action=remove&sid=" + r.header("SID")).ok());
}

// The exporter is a second process on the database that the shared server still has open. It must
// find a stream whose add has only just been answered, as there is no wait between the two.
void TestYpDirectory::exportCarriesTheLiveDirectory() {
    const YpReply r = ypPost(mainHost, ypAddForm("Exported", "Metal", "/exported"));
    QVERIFY(r.ok());
    QProcess exporter;
    exporter.start(CompanionServer::binaryPath(),
                   {"--directory", dir_.filePath(QStringLiteral("main.sqlite")), "--export",
                    dir_.filePath(QStringLiteral("export"))});
    // Also false when the program could not be started, so the exit code below belongs to a run
    // that really ended.
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitCode(), 0);
    QFile metal(dir_.filePath(QStringLiteral("export/info-Metal")));
    QVERIFY(metal.open(QIODevice::ReadOnly));
    // The exported file has the same format as the list served over HTTP, so the same parser reads
    // both.
    const std::vector<Record> exported = records(metal.readAll());
    QCOMPARE(exported.size(), stationsOfGenre(catalogue_, "Metal").size() + 1);
    // As in the served lists, the announced stream comes after the catalogue's stations.
    QCOMPARE(exported.back().value("listenurl"), streamUrl("/exported"));
    QFile xml(dir_.filePath(QStringLiteral("export/yp.xml")));
    QVERIFY(xml.open(QIODevice::ReadOnly));
    QVERIFY(xml.readAll().contains(streamUrl("/exported")));
    QVERIFY(ypPost(mainHost, "action=remove&sid=" + r.header("SID")).ok());
}

// Provides a main with an event loop but no GUI, so the tests run without a display. The moc file
// has to be included after it because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestYpDirectory)
#include "tst_ypdirectory.moc"
