// The program's list servers as a list source: the genre's list from server 1, or from server
// 2 when the first gives none; the parse's totals and notices; a document that cannot be used
// ends the fetch with the words the person reads.
#include "model/settings.h"
#include "query/listformat.h"
#include "query/listserversource.h"
#include "support/sourcerig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Runs a ListServerSource against small HTTP servers on loopback addresses and checks what one
// fetch leaves behind: the station list, the totals, the notice or the error. A test first writes
// the list server settings, then starts its servers, and only then calls fetch through the rig,
// which hands back the result. A setting whose address has no server behind it plays the server
// that is down. The servers live in the test's own thread, so they answer only while its event
// loop runs.
const QByteArray Server1 = "127.0.42.1";
const QByteArray Server2 = "127.0.42.2";

// A list server that answers every request with one document and records the request lines.
class ListServer final : public QObject {
public:
    // `announced`, when given, is the length the answer claims, so a longer one is cut short.
    ListServer(const QByteArray& address, const QByteArray& document, qsizetype announced = -1)
        : reply_("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(announced < 0 ? document.size() : announced) + "\r\n\r\n" +
                 document) {
        // Both servers use the same port and differ only by address, so two can run side by side.
        // A failed listen is not reported here; tests check listening() where a silent failure
        // would mislead them.
        server_.listen(QHostAddress(QString::fromLatin1(address)), ListServerPort);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* s = server_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray head = s->readAll();
                    requests.append(head.left(head.indexOf("\r\n")));
                    s->write(reply_);
                    // Qt closes the socket only after the pending bytes are written, so the reply
                    // goes out whole. When the announced length is larger, this close is what
                    // breaks the body off.
                    s->disconnectFromHost();
                });
        });
    }
    bool listening() const { return server_.isListening(); }
    QList<QByteArray> requests;

private:
    QByteArray reply_;
    QTcpServer server_;
};

} // namespace

class TestListServerSource : public QObject {
    Q_OBJECT
private slots:
    void listFromEitherServer_data() {
        QTest::addColumn<bool>("firstAnswers");
        QTest::newRow("server 1") << true;
        QTest::newRow("server 2 when server 1 gives none") << false;
    }
    void listFromEitherServer() {
        QFETCH(bool, firstAnswers);
        SourceRig rig;
        QVERIFY(writeSetting(setting::ListServer1, Server1));
        QVERIFY(writeSetting(setting::ListServer2, Server2));
        // Three field names, then values in groups of three: two stations with 4 and 5 listeners,
        // which gives the totals of 9 listeners and 2 stations checked below.
        const QByteArray list = "\\fieldcount\\3\\ip\\hostname\\numplayers\\127.0.42.9:8000"
                                "\\Jazz One\\4\\127.0.42.10:8000\\Jazz Two\\5";
        std::unique_ptr<ListServer> first;
        if (firstAnswers)
            first = std::make_unique<ListServer>(Server1, list);
        // Started in both rows: when server 1 answers, only a running server 2 can show that it
        // was not asked.
        ListServer second(Server2, list);
        QVERIFY(second.listening());
        ListServerSource source(rig.download);
        const auto result = rig.fetch(source, 11);
        QVERIFY(result);
        QVERIFY(!rig.answeredAtOnce);
        QVERIFY2(!result->error, qPrintable(result->error.text));
        QCOMPARE(rig.names(), (QList<QByteArray>{"Jazz One", "Jazz Two"}));
        QVERIFY(result->totals);
        QCOMPARE(result->totals->listeners, 9);
        QCOMPARE(result->totals->stations, 2);
        QVERIFY(result->notice.isEmpty());
        // Comparing the whole list of requests also proves that the answering server was asked
        // just once.
        const QList<QByteArray> asked = firstAnswers ? first->requests : second.requests;
        QCOMPARE(asked, QList<QByteArray>{"GET /info-Jazz HTTP/1.1"});
        if (firstAnswers)
            QVERIFY(second.requests.isEmpty());
    }

    // What a document the parse cannot use, or cuts, makes of the fetch.
    void documentsTheParseDoesNotTakeWhole_data() {
        QTest::addColumn<QByteArray>("document"); // empty: no list server answers
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stations"); // -1: no totals
        QTest::addColumn<QString>("notice");
        QTest::newRow("no server")
            << QByteArray() << int(ListError::Kind::DownloadFailed) << "GET Failed !\r\n"
            << -1 << QString();
        QTest::newRow("no field count")
            << QByteArray("<html>busy</html>") << int(ListError::Kind::NoFieldCount)
            << "Expected: fieldcount, Got: <html>busy</html>" << -1 << QString();
        QTest::newRow("zero field count")
            << QByteArray("\\fieldcount\\0\\ip\\127.0.42.9:8000")
            << int(ListError::Kind::ZeroFieldCount) << "Assertion failure (mp3query, line 139)"
            << -1 << QString();
        // Declares one field more than the bound: ip plus f1 up to f<MaxListFields>. The single
        // station has a value for each of them, so dropping the last field must still leave one
        // station and a notice.
        QByteArray wide = "\\fieldcount\\" + QByteArray::number(MaxListFields + 1) + "\\ip";
        for (int i = 1; i <= MaxListFields; ++i)
            wide += "\\f" + QByteArray::number(i);
        wide += "\\127.0.42.9:8000";
        for (int i = 1; i <= MaxListFields; ++i)
            wide += "\\v";
        QTest::newRow("fields past the bound")
            << wide << int(ListError::Kind::None) << QString() << 1
            << QStringLiteral("List fields past the first %1 ignored").arg(MaxListFields);
    }
    void documentsTheParseDoesNotTakeWhole() {
        QFETCH(QByteArray, document);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, stations);
        QFETCH(QString, notice);
        SourceRig rig;
        QVERIFY(writeSetting(setting::ListServer1, Server1));
        // Both settings name the same address, so a second try meets the same document, or the
        // same refusal, and cannot hide the outcome of the first.
        QVERIFY(writeSetting(setting::ListServer2, Server1));
        std::unique_ptr<ListServer> server;
        if (!document.isEmpty())
            server = std::make_unique<ListServer>(Server1, document);
        ListServerSource source(rig.download);
        const auto result = rig.fetch(source, 1);
        QVERIFY(result);
        QCOMPARE(int(result->error.kind), kind);
        // Only the start is compared, so an error text may go on with details after the expected
        // words.
        QVERIFY2(result->error.text.startsWith(text), qPrintable(result->error.text));
        if (kind != int(ListError::Kind::None)) {
            QCOMPARE(result->error.caption, QStringLiteral("Error"));
            QCOMPARE(rig.list->size(), std::size_t(0));
        }
        // Missing totals are mapped to -1, which keeps them apart from totals that count 0
        // stations.
        QCOMPARE(result->totals ? result->totals->stations : -1, stations);
        QCOMPARE(result->notice, notice);
        QVERIFY(rig.seams.ui.messages.isEmpty());
    }

    // The list is parsed as it arrives, so a body that breaks off has put stations into the
    // list before it is known to be no document; none of them may stay, whether list server 2
    // then answers or not.
    void stationsOfABodyCutShortAreDropped_data() {
        QTest::addColumn<bool>("secondAnswers");
        QTest::newRow("server 2 answers") << true;
        QTest::newRow("server 2 gives none") << false;
    }
    void stationsOfABodyCutShortAreDropped() {
        QFETCH(bool, secondAnswers);
        SourceRig rig;
        QVERIFY(writeSetting(setting::ListServer1, Server1));
        QVERIFY(writeSetting(setting::ListServer2, Server2));
        QByteArray cut = "\\fieldcount\\2\\ip\\hostname";
        for (int i = 0; i < 2000; ++i)
            cut += "\\127.0.42.9:8000\\Cut " + QByteArray::number(i);
        // About 49,000 bytes are sent while twice as many are announced, so the connection closes
        // halfway through the promised body.
        ListServer first(Server1, cut, cut.size() * 2);
        QVERIFY(first.listening());
        std::unique_ptr<ListServer> second;
        if (secondAnswers)
            second = std::make_unique<ListServer>(
                Server2, "\\fieldcount\\2\\ip\\hostname\\127.0.42.10:8000\\Whole");
        ListServerSource source(rig.download);
        const auto result = rig.fetch(source, 1);
        QVERIFY(result);
        // Without a request to server 1 there would have been no cut body, and the checks below
        // would prove nothing.
        QVERIFY(!first.requests.isEmpty());
        if (secondAnswers) {
            QVERIFY2(!result->error, qPrintable(result->error.text));
            QCOMPARE(rig.names(), QList<QByteArray>{"Whole"});
            // The totals must come from the second body alone: 1, not 2001 with the cut stations
            // added.
            QCOMPARE(result->totals->stations, 1);
        } else {
            QCOMPARE(int(result->error.kind), int(ListError::Kind::DownloadFailed));
            QCOMPARE(rig.list->size(), std::size_t(0));
            QVERIFY(!result->totals);
        }
    }

    // fetch and abort follow each other without the event loop running between them, so the abort
    // lands before an answer can be handled. The same source must then complete an ordinary fetch.
    void abortEndsTheFetchQuietly() {
        SourceRig rig;
        QVERIFY(writeSetting(setting::ListServer1, Server1));
        ListServer server(Server1, "\\fieldcount\\1\\ip\\127.0.42.9:8000");
        ListServerSource source(rig.download);
        // The spy is connected before fetch, so that even a signal sent during the call would be
        // caught.
        QSignalSpy fetched(&source, &StationSource::fetched);
        StationList list;
        source.fetch(1, list);
        source.abort();
        QVERIFY(!rig.download.running());
        // Keeps the event loop running, giving a late answer time to show itself as a fetched
        // signal.
        QTest::qWait(300);
        QVERIFY(fetched.isEmpty());
        QVERIFY(rig.fetch(source, 1));
        QCOMPARE(rig.list->size(), std::size_t(1));
    }
};

// Sockets need an event loop but no display, so a core application is enough. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestListServerSource)
#include "tst_listserversource.moc"
