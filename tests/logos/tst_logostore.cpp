// Stations' pictures fetched from tunemark-server on 127.0.50.x: kept in memory and in the
// cache folder, a few at a time, only those asked for, and every hostile picture refused within
// its bound while the event loop goes on turning.
#include "logos/logostore.h"
#include "support/companionserver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tunemark;
using tunemark::test::CompanionServer;

namespace {

// The longest the event loop went without turning while it was watched.
class StallWatch {
public:
    StallWatch() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

} // namespace

class TestLogoStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fetchedOnceThenFromTheFolder();
    void hostilePicturesAreRefused_data();
    void hostilePicturesAreRefused();
    void failureIsTriedAgainAfterItsTime();
    void aFewAtATimeAndOnlyThoseOnScreen();
    void folderKeepsItsBounds();

private:
    QByteArray address(QByteArrayView path, const CompanionServer* server = nullptr) const;
    LogoStore::Options options(const QString& folder) const;
    int requests(QByteArrayView path, CompanionServer* server = nullptr);
    bool settle(LogoStore& store, int timeoutMs = 8000);

    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<CompanionServer> slow_; // sends each picture at 200 bytes a second
};

void TestLogoStore::initTestCase() {
    server_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", "127.0.50.1", "--http-port", "0", "--udp-port", "0", "--motd-log",
                    QDir::temp().filePath(QStringLiteral("tst_logostore-motd.log"))});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    slow_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", "127.0.50.2", "--http-port", "0", "--udp-port", "0", "--slow",
                    "200", "--fault-path", "/logos/", "--motd-log",
                    QDir::temp().filePath(QStringLiteral("tst_logostore-motd-slow.log"))});
    QVERIFY2(slow_->start(), qPrintable(slow_->errorString()));
}

QByteArray TestLogoStore::address(QByteArrayView path, const CompanionServer* server) const {
    const bool slow = server == slow_.get();
    const QString host = slow ? QStringLiteral("127.0.50.2") : QStringLiteral("127.0.50.1");
    return "http://" + host.toLatin1() + ':' +
           QByteArray::number((slow ? slow_ : server_)->port(QStringLiteral("http"), host)) +
           path.toByteArray();
}

LogoStore::Options TestLogoStore::options(const QString& folder) const {
    LogoStore::Options o;
    o.folder.path = folder;
    o.downloadLimitMs = 1500;
    return o;
}

int TestLogoStore::requests(QByteArrayView path, CompanionServer* server) {
    // The server writes a line per request; let the last ones arrive.
    QTest::qWait(50);
    return int(
        (server ? server : server_.get())->output().count("\"GET " + path.toByteArray() + '"'));
}

bool TestLogoStore::settle(LogoStore& store, int timeoutMs) {
    return QTest::qWaitFor([&store] { return store.busy() == 0; }, timeoutMs);
}

void TestLogoStore::fetchedOnceThenFromTheFolder() {
    QTemporaryDir folder;
    const QByteArray picture = address("/logos/1.png");
    {
        LogoStore store(options(folder.path()));
        QSignalSpy arrived(&store, &LogoStore::arrived);
        store.want({picture});
        QVERIFY(arrived.wait(5000));
        QCOMPARE(arrived.first().first().toByteArray(), picture);
        QCOMPARE(store.logo(picture).size(), QSize(64, 64));
        const QString file = store.fileOf(picture);
        QVERIFY(file.startsWith(folder.path()));
        QVERIFY(QImage(file).size() == QSize(64, 64));
        // Asked again, it is there: no second request.
        store.want({picture});
        QVERIFY(settle(store));
        QCOMPARE(arrived.size(), 1);
    }
    QCOMPARE(requests("/logos/1.png"), 1);
    // A later run reads it from the folder.
    LogoStore next(options(folder.path()));
    QSignalSpy arrived(&next, &LogoStore::arrived);
    next.want({picture});
    QVERIFY(arrived.wait(5000));
    QCOMPARE(next.logo(picture).size(), QSize(64, 64));
    QCOMPARE(requests("/logos/1.png"), 1);
    // A redirect on the same server is followed.
    const QByteArray here = address("/logos/here.png");
    next.want({here});
    QVERIFY(arrived.wait(5000));
    QCOMPARE(next.logo(here).size(), QSize(64, 64));
}

void TestLogoStore::hostilePicturesAreRefused_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("slow");
    QTest::newRow("too many pixels") << QByteArray("/logos/huge.png") << false;
    QTest::newRow("too many bytes") << QByteArray("/logos/big.png") << false;
    QTest::newRow("a web page") << QByteArray("/logos/page.png") << false;
    QTest::newRow("redirected to another host") << QByteArray("/logos/elsewhere.png") << false;
    QTest::newRow("not found") << QByteArray("/logos/none.png") << false;
    QTest::newRow("slow") << QByteArray("/logos/2.png") << true;
}

void TestLogoStore::hostilePicturesAreRefused() {
    QFETCH(QByteArray, path);
    QFETCH(bool, slow);
    QTemporaryDir folder;
    CompanionServer* server = slow ? slow_.get() : server_.get();
    const QByteArray picture = address(path, server);
    const int before = requests(path, server);
    QElapsedTimer clock;
    clock.start();
    {
        LogoStore store(options(folder.path()));
        QSignalSpy failed(&store, &LogoStore::failed);
        StallWatch watch;
        store.want({picture});
        QVERIFY(failed.wait(5000));
        // The slow one ends at the download's bound, the others sooner; the loop never waited.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(watch.longestMs() < 100, qPrintable(QString::number(watch.longestMs())));
        QVERIFY(store.logo(picture).isNull());
        QVERIFY(store.fileOf(picture).isEmpty());
        // Not asked again in this hour, in this run or the next.
        store.want({picture});
        QVERIFY(settle(store));
        QCOMPARE(failed.size(), 1);
    }
    QCOMPARE(requests(path, server), before + 1);
    LogoStore next(options(folder.path()));
    QSignalSpy failed(&next, &LogoStore::failed);
    next.want({picture});
    QVERIFY(failed.wait(5000));
    QCOMPARE(requests(path, server), before + 1);
    // Past the hour it is tried again.
    for (const QString& mark : QDir(folder.path()).entryList({QStringLiteral("*.failed")})) {
        QFile file(QDir(folder.path()).filePath(mark));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3601),
                                 QFileDevice::FileModificationTime));
    }
    LogoStore later(options(folder.path()));
    QSignalSpy failedLater(&later, &LogoStore::failed);
    later.want({picture});
    QVERIFY(failedLater.wait(5000));
    QCOMPARE(requests(path, server), before + 2);
}

// The same store, running past the time a failure is kept (an hour in the program): the next
// ask fetches it again, and not before.
void TestLogoStore::failureIsTriedAgainAfterItsTime() {
    QTemporaryDir folder;
    LogoStore::Options o = options(folder.path());
    o.folder.retryAfterMs = 600;
    LogoStore store(o);
    QSignalSpy failed(&store, &LogoStore::failed);
    const QByteArray picture = address("/logos/missing-again.png");
    const int before = requests("/logos/missing-again.png");
    store.want({picture});
    QVERIFY(failed.wait(5000));
    store.want({picture});
    QVERIFY(settle(store));
    QCOMPARE(requests("/logos/missing-again.png"), before + 1);
    QTest::qWait(700);
    store.want({picture});
    QVERIFY(failed.wait(5000));
    QCOMPARE(requests("/logos/missing-again.png"), before + 2);
}

void TestLogoStore::aFewAtATimeAndOnlyThoseOnScreen() {
    QTemporaryDir folder;
    LogoStore::Options o = options(folder.path());
    o.parallel = 3;
    LogoStore store(o);
    // The slow server keeps each download going long enough to count them.
    QList<QByteArray> screen;
    for (int i = 100; i < 120; ++i)
        screen.append(address("/logos/" + QByteArray::number(i) + ".png", slow_.get()));
    int most = 0;
    QTimer counter;
    connect(&counter, &QTimer::timeout, [&] { most = std::max(most, store.busy()); });
    counter.start(1);
    store.want(screen);
    QCOMPARE(store.busy(), 3);
    // The person scrolled on: the rows asked for first and not yet started are forgotten.
    const QList<QByteArray> next{address("/logos/200.png"), address("/logos/201.png")};
    store.want(next);
    QVERIFY(settle(store, 10000));
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    int started = 0;
    for (int i = 100; i < 120; ++i)
        started += requests("/logos/" + QByteArray::number(i) + ".png", slow_.get());
    QCOMPARE(started, 3);
    QVERIFY(!store.logo(next[0]).isNull());
    QVERIFY(!store.logo(next[1]).isNull());
    // Addresses that are no http(s) are never fetched.
    QSignalSpy failed(&store, &LogoStore::failed);
    store.want({"ftp://127.0.50.1/logos/1.png", "file:///etc/passwd", "data:image/png;base64,AA"});
    QVERIFY(settle(store));
    QCOMPARE(store.downloads(), 0);
    QVERIFY(store.logo("file:///etc/passwd").isNull());
}

void TestLogoStore::folderKeepsItsBounds() {
    QTemporaryDir folder;
    LogoStore::Options o = options(folder.path());
    // About three of the server's pictures as the store keeps them.
    const qint64 one = [&] {
        LogoStore store(options(folder.path()));
        QSignalSpy arrived(&store, &LogoStore::arrived);
        store.want({address("/logos/300.png")});
        return arrived.wait(5000) ? QFileInfo(store.fileOf(address("/logos/300.png"))).size() : 0;
    }();
    QVERIFY(one > 0);
    o.folder.maxBytes = one * 3;
    {
        LogoStore store(o);
        QList<QByteArray> many;
        for (int i = 301; i < 311; ++i)
            many.append(address("/logos/" + QByteArray::number(i) + ".png"));
        store.want(many);
        QVERIFY(settle(store));
        store.want(many.mid(4));
        QVERIFY(settle(store));
    }
    qint64 total = 0;
    for (const QFileInfo& f : QDir(folder.path()).entryInfoList({QStringLiteral("*.png")}))
        total += f.size();
    QVERIFY2(total <= o.folder.maxBytes, qPrintable(QString::number(total)));
    QVERIFY(total > 0);
    // A picture past its age is fetched again.
    const QByteArray aged = address("/logos/400.png");
    {
        LogoStore store(o);
        QSignalSpy arrived(&store, &LogoStore::arrived);
        store.want({aged});
        QVERIFY(arrived.wait(5000));
        QFile file(store.fileOf(aged));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-15),
                                 QFileDevice::FileModificationTime));
    }
    LogoStore store(o);
    QSignalSpy arrived(&store, &LogoStore::arrived);
    store.want({aged});
    QVERIFY(arrived.wait(5000));
    QCOMPARE(requests("/logos/400.png"), 2);
}

QTEST_MAIN(TestLogoStore)
#include "tst_logostore.moc"
