// Both ends of a direct file transfer over loopback: against each other, and against hand-written
// peers that pace and acknowledge the way other programs do.

#include "support/testfiles.h"
#include "transfer/dccreceiver.h"
#include "transfer/dccsender.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <unistd.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace tunemark;
using namespace tunemark::test;

namespace {

// An upper limit only: the waits return as soon as their signal comes, so a passing test does not
// spend this time.
constexpr int waitMs = 20000;
const QHostAddress loopback(QHostAddress::LocalHost);

// An acknowledgement is the total received so far, as four bytes with the highest first: 1300 is
// 0x0514 and goes out as 00 00 05 14.
QByteArray ackBytes(quint32 total) {
    char ack[4];
    qToBigEndian<quint32>(total, ack);
    return QByteArray(ack, 4);
}

// A receiver written by hand: connects to a sender, keeps every byte and acknowledges the way
// it is told to.
class RawReceiver final : public QObject {
public:
    enum class Acks {
        // Against this kind, a sender that pauses at a total such as 1000, short of the file's
        // end, gets no answer and waits for ever.
        MultiplesOf512, // only when the total is a multiple of 512, or the whole file
        EveryRead,      // the total after every read, as most IRC clients do
    };

    // Only starts the connection; the bytes arrive once the test runs the event loop. The size is
    // needed to recognise a last block shorter than 512.
    RawReceiver(quint16 port, qint64 size, Acks acks) : size_(size), acks_(acks) {
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            const QByteArray chunk = socket.readAll();
            received += chunk;
            // Running totals rather than lengths: reads of 512, 512 and 276 bytes are recorded as
            // 512, 1024, 1300.
            chunkEnds.append(received.size());
            const qint64 total = received.size();
            // Judged once per read, on the total after it: a read that takes the total from 400 to
            // 900 passes 512 without an acknowledgement. At the end of a 1300-byte file the last
            // condition applies, since 1300 is no multiple of 512.
            if (acks_ == Acks::EveryRead || total % 512 == 0 || total == size_) {
                socket.write(ackBytes(quint32(total)));
                acksSent.append(total);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    QTcpSocket socket;
    QByteArray received;
    QList<qint64> chunkEnds;
    QList<qint64> acksSent;

private:
    qint64 size_;
    Acks acks_;
};

// A sender written by hand that keeps to one block per acknowledgement, and records them.
class LockStepSender final : public QObject {
public:
    explicit LockStepSender(QByteArray content) : content_(std::move(content)) {
        // The system picks the port, which the test reads from the server before it starts the
        // receiver.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                buffer_ += socket->readAll();
                // TCP keeps no message borders, so acknowledgements can arrive joined or cut. Six
                // buffered bytes give one total and leave two for the next read.
                while (buffer_.size() >= 4) {
                    acks.append(qFromBigEndian<quint32>(buffer_.constData()));
                    buffer_.remove(0, 4);
                    sendBlock();
                }
            });
            connect(socket, &QTcpSocket::disconnected, this, [this] { closedByPeer = true; });
            // The first block goes out unasked; each later one is set off by an acknowledgement,
            // so without this neither end would move.
            sendBlock();
        });
    }

    // Sends the next 512 bytes, or whatever is left: 1300 bytes go as 512, 512 and 276. The
    // acknowledgement after the last block finds nothing more to send. The acknowledged value is
    // not checked here, only recorded for the test to compare.
    void sendBlock() {
        const QByteArray block = content_.mid(sent_, 512);
        if (block.isEmpty())
            return;
        socket->write(block);
        sent_ += block.size();
    }

    QTcpServer server;
    // Null until a receiver connects; the server owns the socket.
    QTcpSocket* socket = nullptr;
    QList<quint32> acks;
    bool closedByPeer = false;

private:
    QByteArray content_;
    qint64 sent_ = 0;
    QByteArray buffer_;
};

} // namespace

class TestDccTransfer : public QObject {
    Q_OBJECT
private slots:
    void init();

    void senderToReceiver_data();
    void senderToReceiver();
    void lockStepSenderBlocksAndAcknowledgements_data();
    void lockStepSenderBlocksAndAcknowledgements();
    void receiverAcknowledgesEveryMultipleOf512_data();
    void receiverAcknowledgesEveryMultipleOf512();
    void sendAheadFinishesWithEitherKindOfReceiver_data();
    void sendAheadFinishesWithEitherKindOfReceiver();
    void windowBoundsUnacknowledgedBytes();
    void acknowledgesOnlyWhatTheFileHolds();
    void receiverClosingEarlyFailsSending();
    void listensOnlyOnTheAddressGiven();
    void onlyTheAllowedPeerTakesTheFile();
    void nobodyConnectingTimesOut();
    void senderClosingEarlyKeepsWhatArrived();
    void existingFileIsReplaced_data();
    void existingFileIsReplaced();
#ifdef Q_OS_LINUX
    void namedPipeAtTheSavePathStays();
#endif
    void onlyOneReceiverPerOffer();
    void unreadableFileIsNotOffered();
    void takenPortIsSkipped_data();
    void takenPortIsSkipped();
#ifdef Q_OS_LINUX
    void fullDiskStopsAndKeepsWhatWasWritten();
#endif

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// A new folder for each test and each data row lets them all reuse names such as "f" and "target"
// without meeting older files.
void TestDccTransfer::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestDccTransfer::senderToReceiver_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("window");
    // The sizes lie on and off the 512-byte block: less than one block, exactly one, exactly two,
    // two and a part, and a large file with a tail of 77 bytes.
    for (const qint64 size : {1, 512, 1024, 1300, 3 * 1024 * 1024 + 77}) {
        QTest::addRow("%lld bytes, send ahead", size) << size << DccSender::defaultSendWindow;
        // A window of one block makes the sender wait for an acknowledgement before each further
        // block.
        QTest::addRow("%lld bytes, lock-step", size) << size << qint64(512);
    }
}

void TestDccTransfer::senderToReceiver() {
    QFETCH(qint64, size);
    QFETCH(qint64, window);
    const QByteArray content = randomBytes(size, quint32(size));
    const QString source = writeFile(dir_->filePath(QStringLiteral("source")), content);
    QVERIFY(!source.isEmpty());
    const QString target = dir_->filePath(QStringLiteral("target"));

    DccSender sender;
    sender.setSendWindow(window);
    QVERIFY2(sender.start(source, loopback), qPrintable(sender.errorString()));
    QCOMPARE(sender.state(), DccSender::State::Listening);
    // The port must lie above the range that ordinary processes usually may not bind.
    QVERIFY(sender.port() >= 1024 && sender.port() <= 30023);
    QCOMPARE(sender.fileSize(), size);

    DccReceiver receiver;
    // Both spies exist before the receiver starts, so neither signal can come unseen.
    QSignalSpy sent(&sender, &DccSender::finished);
    QSignalSpy received(&receiver, &DccReceiver::finished);
    QVERIFY(receiver.start(target, QHostAddress::LocalHost, sender.port(), size));
    QVERIFY(received.wait(waitMs));
    // The sender's signal may already have come while the receiver's was awaited. Checking the
    // count covers that case, where waiting for a new signal would run into the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, waitMs); // the whole file acknowledged
    QCOMPARE(sender.bytesAcknowledged(), size);
    QCOMPARE(receiver.bytesReceived(), size);
    QCOMPARE(receiver.state(), DccReceiver::State::Done);
    QVERIFY(readFile(target) == content);
}

void TestDccTransfer::lockStepSenderBlocksAndAcknowledgements_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<qint64>>("arrivals");
    QTest::newRow("1300") << qint64(1300) << QList<qint64>{512, 1024, 1300};
    // An exact multiple ends with its last full block; no empty arrival may follow.
    QTest::newRow("1024") << qint64(1024) << QList<qint64>{512, 1024};
    QTest::newRow("2000") << qint64(2000) << QList<qint64>{512, 1024, 1536, 2000};
}

void TestDccTransfer::lockStepSenderBlocksAndAcknowledgements() {
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, arrivals);
    const QByteArray content = randomBytes(size, 7);
    DccSender sender;
    // With one block allowed in flight, the receiver's reads show where the sender stops, which a
    // larger window would blur by joining blocks.
    sender.setSendWindow(512);
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), content), loopback));
    QSignalSpy finished(&sender, &DccSender::finished);
    RawReceiver receiver(sender.port(), size, RawReceiver::Acks::MultiplesOf512);
    QVERIFY(finished.wait(waitMs));
    // One block per acknowledgement: the receiver's totals meet every block boundary, and the
    // sender closes after the last acknowledgement.
    QCOMPARE(receiver.chunkEnds, arrivals);
    // Each arrival ends on a multiple of 512 or on the whole file, so none may go without an
    // acknowledgement.
    QCOMPARE(receiver.acksSent, arrivals);
    QCOMPARE(sender.state(), DccSender::State::Done);
    // RawReceiver does not hang up by itself, so reaching this state shows that the sender closed
    // the connection.
    QTRY_COMPARE(receiver.socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(receiver.received == content);
}

void TestDccTransfer::receiverAcknowledgesEveryMultipleOf512_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<quint32>>("acks");
    QTest::newRow("1300") << qint64(1300) << QList<quint32>{512, 1024, 1300};
    QTest::newRow("1024") << qint64(1024) << QList<quint32>{512, 1024};
    // A file smaller than a block is acknowledged because it is complete, although its total is no
    // multiple of 512.
    QTest::newRow("1") << qint64(1) << QList<quint32>{1};
}

void TestDccTransfer::receiverAcknowledgesEveryMultipleOf512() {
    QFETCH(qint64, size);
    QFETCH(QList<quint32>, acks);
    const QByteArray content = randomBytes(size, 11);
    // This sender goes on only when acknowledged, so a receiver that left out the one for 512
    // would stall, and the wait for finished below would time out.
    LockStepSender sender(content);
    DccReceiver receiver;
    QSignalSpy finished(&receiver, &DccReceiver::finished);
    QSignalSpy connected(&receiver, &DccReceiver::connected);
    const QString target = dir_->filePath(QStringLiteral("t"));
    QVERIFY(receiver.start(target, QHostAddress::LocalHost, sender.server.serverPort(), size));
    // start() returns before the connection is made; that happens in the event loop during the
    // wait below.
    QCOMPARE(receiver.state(), DccReceiver::State::Connecting);
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(connected.size(), 1);
    // The last acknowledgement may still be on its way when the receiver reports that it has
    // finished, hence the retry.
    QTRY_COMPARE(sender.acks, acks);
    // The receiver hangs up once it has everything.
    QTRY_VERIFY(sender.closedByPeer);
    QVERIFY(readFile(target) == content);
}

void TestDccTransfer::sendAheadFinishesWithEitherKindOfReceiver_data() {
    QTest::addColumn<int>("acks");
    QTest::addColumn<qint64>("window");
    QTest::addColumn<qint64>("size");
    using Acks = RawReceiver::Acks;
    // Small windows make the sender stop and wait many times on the way.
    for (const qint64 window : {qint64(4096), qint64(64 * 1024), DccSender::defaultSendWindow}) {
        // The first size leaves a single byte after the last full block, the second (512000) ends
        // on a block border. With a 4096-byte window the second fills 125 windows exactly.
        for (const qint64 size : {qint64(2 * 1024 * 1024 + 1), qint64(1000 * 512)}) {
            QTest::addRow("multiples of 512, window %lld, %lld bytes", window, size)
                << int(Acks::MultiplesOf512) << window << size;
            QTest::addRow("every read, window %lld, %lld bytes", window, size)
                << int(Acks::EveryRead) << window << size;
        }
    }
}

void TestDccTransfer::sendAheadFinishesWithEitherKindOfReceiver() {
    QFETCH(int, acks);
    QFETCH(qint64, window);
    QFETCH(qint64, size);
    const QByteArray content = randomBytes(size, 3);
    DccSender sender;
    sender.setSendWindow(window);
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), content), loopback));
    QSignalSpy finished(&sender, &DccSender::finished);
    RawReceiver receiver(sender.port(), size, RawReceiver::Acks(acks));
    // A sender and receiver that each wait for the other show up here as a timeout.
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(sender.bytesAcknowledged(), size);
    QVERIFY(receiver.received == content);
}

void TestDccTransfer::windowBoundsUnacknowledgedBytes() {
    const QByteArray content = randomBytes(100000, 4);
    DccSender sender;
    // Sixteen blocks. The receiver below acknowledges nothing by itself, so the test decides when
    // the window opens.
    sender.setSendWindow(8192);
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), content), loopback));
    QTcpSocket receiver;
    QByteArray received;
    connect(&receiver, &QTcpSocket::readyRead, &receiver, [&] { received += receiver.readAll(); });
    receiver.connectToHost(QHostAddress::LocalHost, sender.port());
    QTRY_COMPARE(received.size(), 8192);
    // The total could pass through 8192 on its way up and satisfy the check above; the pause gives
    // a sender that overruns its window time to show it.
    QTest::qWait(200);
    QCOMPARE(received.size(), 8192);
    QCOMPARE(sender.bytesSent(), 8192);
    // An acknowledgement that is not a multiple of 512 opens the window only up to one.
    receiver.write(ackBytes(1000));
    // 1000 + 8192 = 9192 is rounded down to 17 blocks, 8704 bytes. Stopping at 9192 would hang
    // with a receiver that acknowledges only multiples of 512.
    QTRY_COMPARE(received.size(), 8192 + 512);
    receiver.write(ackBytes(8192));
    // 8192 + 8192 is already a multiple of 512, so the whole window opens this time.
    QTRY_COMPARE(received.size(), 16384);
    QTest::qWait(200);
    QCOMPARE(received.size(), 16384);
    QVERIFY(received == content.left(16384));
    // Holds the last total the receiver reported, not the 16384 bytes already sent.
    QCOMPARE(sender.bytesAcknowledged(), 8192);
}

// A sender that pours the whole file out without waiting: the receiver falls behind while the
// file is written, and still tells the sender, and its own owner, only what the file holds.
void TestDccTransfer::acknowledgesOnlyWhatTheFileHolds() {
    // The odd 300 bytes make the end of the file fall outside a block border.
    const QByteArray content = randomBytes(12 * 1024 * 1024 + 300, 6);
    const QString target = dir_->filePath(QStringLiteral("target"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket* socket = nullptr;
    QByteArray acks;
    QList<quint32> acknowledged;
    QList<qint64> heldAtAck;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&] {
            acks += socket->readAll();
            // Takes every complete total out of the buffer and leaves a cut one for the next read.
            for (; acks.size() >= 4; acks.remove(0, 4)) {
                acknowledged.append(qFromBigEndian<quint32>(acks.constData()));
                // Measured when the acknowledgement is read, so the file can only have grown since
                // it was sent; a smaller size proves that the total ran ahead of the file. A new
                // QFileInfo each time avoids a remembered size.
                heldAtAck.append(QFileInfo(target).size());
            }
        });
        // Queues the whole file at once and pays no heed to acknowledgements; the socket passes it
        // on as the event loop runs.
        socket->write(content);
    });
    DccReceiver receiver;
    QList<qint64> counted;
    QList<qint64> heldAtCount;
    // Runs while the signal is being emitted, so count and file size belong to the same moment.
    connect(&receiver, &DccReceiver::progressed, &receiver, [&] {
        counted.append(receiver.bytesReceived());
        heldAtCount.append(QFileInfo(target).size());
    });
    QSignalSpy finished(&receiver, &DccReceiver::finished);
    QVERIFY(receiver.start(target, QHostAddress::LocalHost, server.serverPort(), content.size()));
    QVERIFY(finished.wait(waitMs));
    // finished may come before the last acknowledgement has crossed the connection.
    QTRY_VERIFY(!acknowledged.isEmpty() && acknowledged.last() == quint32(content.size()));
    for (qsizetype i = 0; i < acknowledged.size(); ++i) {
        QVERIFY2(acknowledged[i] <= heldAtAck[i],
                 qPrintable(QStringLiteral("%1 acknowledged with %2 in the file")
                                .arg(acknowledged[i])
                                .arg(heldAtAck[i])));
        // Totals must rise strictly: a repeated one would mean an acknowledgement sent without new
        // bytes in the file.
        QVERIFY(i == 0 || acknowledged[i] > acknowledged[i - 1]);
    }
    for (qsizetype i = 0; i < counted.size(); ++i)
        QVERIFY(counted[i] <= heldAtCount[i]);
    QCOMPARE(receiver.bytesReceived(), content.size());
    QVERIFY(readFile(target) == content);
}

void TestDccTransfer::receiverClosingEarlyFailsSending() {
    const QByteArray content = randomBytes(1024 * 1024, 5);
    DccSender sender;
    sender.setSendWindow(512);
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), content), loopback));
    QSignalSpy finished(&sender, &DccSender::finished);
    QSignalSpy failed(&sender, &DccSender::failed);
    QTcpSocket receiver;
    // Acknowledges the first two blocks, then hangs up.
    qint64 got = 0;
    // With a 512-byte window the second block comes only after the acknowledgement of 512, so the
    // receiver answers once, then reaches 1024 and leaves.
    connect(&receiver, &QTcpSocket::readyRead, &receiver, [&] {
        got += receiver.readAll().size();
        if (got >= 1024) {
            receiver.write(ackBytes(1024));
            // abort() drops what the socket still buffers, so the acknowledgement is handed to the
            // system first.
            receiver.flush();
            receiver.abort();
        } else if (got % 512 == 0) {
            receiver.write(ackBytes(quint32(got)));
        }
    });
    receiver.connectToHost(QHostAddress::LocalHost, sender.port());
    QVERIFY(failed.wait(waitMs));
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("the receiver closed the connection"));
    QCOMPARE(finished.size(), 0);
    QCOMPARE(sender.state(), DccSender::State::Failed);
    // The reset can overtake the acknowledgement of 1024, so the sender may have seen only the
    // first one.
    QVERIFY2(sender.bytesAcknowledged() == 512 || sender.bytesAcknowledged() == 1024,
             qPrintable(QString::number(sender.bytesAcknowledged())));
}

void TestDccTransfer::listensOnlyOnTheAddressGiven() {
    DccSender sender;
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), "abc"), loopback));
    QTcpSocket other;
    // On Linux the whole 127.x.x.x range leads to this machine, so a sender listening on all
    // addresses would answer here.
    other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), sender.port());
    QVERIFY(!other.waitForConnected(2000));
    // A refusal, unlike a timeout, shows that nothing listens on this address. The attempt also
    // leaves the real offer standing.
    QCOMPARE(other.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(sender.state(), DccSender::State::Listening);
}

void TestDccTransfer::onlyTheAllowedPeerTakesTheFile() {
    const QByteArray content = randomBytes(5000, 12);
    DccSender sender;
    sender.setAllowedPeers({loopback});
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), content), loopback));
    QSignalSpy refused(&sender, &DccSender::refused);

    // Someone else on the machine's network knows the port and is quicker.
    QTcpSocket intruder;
    QByteArray stolen;
    connect(&intruder, &QTcpSocket::readyRead, &intruder, [&] { stolen += intruder.readAll(); });
    // The source address is fixed before connecting, so that the sender sees a peer other than the
    // one it allows.
    QVERIFY(intruder.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    intruder.connectToHost(loopback, sender.port());
    QVERIFY(refused.wait(waitMs));
    QCOMPARE(refused.first().first().value<QHostAddress>(),
             QHostAddress(QStringLiteral("127.0.0.2")));
    QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(stolen.isEmpty());
    // A refused peer does not use up the offer: the sender keeps waiting on the same port.
    QCOMPARE(sender.state(), DccSender::State::Listening);

    // The member the offer was for still gets the file, and then the port closes.
    QSignalSpy finished(&sender, &DccSender::finished);
    RawReceiver receiver(sender.port(), content.size(), RawReceiver::Acks::EveryRead);
    QVERIFY(finished.wait(waitMs));
    QVERIFY(receiver.received == content);
    QTcpSocket late;
    late.connectToHost(loopback, sender.port());
    QVERIFY(!late.waitForConnected(2000));
}

void TestDccTransfer::nobodyConnectingTimesOut() {
    DccSender sender;
    sender.setAcceptTimeout(300);
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), "abc"), loopback));
    QSignalSpy failed(&sender, &DccSender::failed);
    QVERIFY(failed.wait(waitMs));
    // 300 ms is told as a full second: the message rounds up rather than speaking of 0 seconds.
    QCOMPARE(failed.first().first().toString(), QStringLiteral("nobody connected within 1 second"));
    QCOMPARE(sender.state(), DccSender::State::Failed);
    QTcpSocket late;
    late.connectToHost(loopback, sender.port());
    QVERIFY(!late.waitForConnected(2000));
    // The usual wait is the one other IRC programs give.
    QCOMPARE(DccSender::defaultAcceptTimeoutMs, 5 * 60 * 1000);
}

void TestDccTransfer::senderClosingEarlyKeepsWhatArrived() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray part = randomBytes(700, 9);
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        socket->write(part);
        // Closes only after the queued 700 bytes are written, so the receiver sees an orderly end
        // short of the 5000 it was promised.
        socket->disconnectFromHost();
    });
    DccReceiver receiver;
    QSignalSpy closed(&receiver, &DccReceiver::senderClosed);
    QSignalSpy finished(&receiver, &DccReceiver::finished);
    const QString target = dir_->filePath(QStringLiteral("t"));
    QVERIFY(receiver.start(target, QHostAddress::LocalHost, server.serverPort(), 5000));
    QVERIFY(closed.wait(waitMs));
    // An early close has its own signal; finished is kept for a complete file.
    QCOMPARE(finished.size(), 0);
    // The bytes after the last block border count too: 700 is 512 + 188.
    QCOMPARE(receiver.bytesReceived(), 700);
    QVERIFY(readFile(target) == part);
}

void TestDccTransfer::existingFileIsReplaced_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("longer file") << QStringLiteral("file");
    QTest::newRow("symbolic link to another file") << QStringLiteral("symlink");
    QTest::newRow("second name of another file") << QStringLiteral("hardlink");
}

// What is at the save path gives way to the arriving file: none of an older, longer file's
// tail stays, and a file the path only led to (through a link, or as another of its names)
// keeps its own bytes.
void TestDccTransfer::existingFileIsReplaced() {
    QFETCH(QString, kind);
    // Longer than the new content of 7000 bytes, so writing over it without cutting it would leave
    // 13000 old bytes at the end.
    const QByteArray old = randomBytes(20000, 4);
    const QString elsewhere = writeFile(dir_->filePath(QStringLiteral("elsewhere")), old);
    QVERIFY(!elsewhere.isEmpty());
    const QString target = dir_->filePath(QStringLiteral("target"));
    if (kind == QLatin1String("file"))
        QVERIFY(QFile::copy(elsewhere, target));
    else if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(elsewhere, target));
    else
        QCOMPARE(::link(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(target).constData()),
                 0);

    const QByteArray content = randomBytes(7000, 5);
    DccSender sender;
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("source")), content), loopback));
    DccReceiver receiver;
    QSignalSpy received(&receiver, &DccReceiver::finished);
    QVERIFY(receiver.start(target, QHostAddress::LocalHost, sender.port(), content.size()));
    QVERIFY(received.wait(waitMs));
    QVERIFY(readFile(target) == content);
    // The link itself must be replaced by a plain file, not followed.
    QVERIFY(!QFileInfo(target).isSymLink());
    // Both hard-linked names share one file, so emptying and rewriting the target in place would
    // change this one as well.
    QVERIFY(readFile(elsewhere) == old);
}

#ifdef Q_OS_LINUX
// Only a file gives way to the arriving one: a named pipe (as /dev/null, a device) at the save
// path is written as it stands and is still there after.
void TestDccTransfer::namedPipeAtTheSavePathStays() {
    const QString target = dir_->filePath(QStringLiteral("pipe"));
    const QByteArray name = QFile::encodeName(target);
    QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    // The pipe needs a reader before the receiver opens it, as opening one for writing alone
    // blocks or fails while nobody reads. O_NONBLOCK lets this open return at once although there
    // is no writer yet.
    const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([&] { ::close(reader); });

    // Small enough for the pipe's own buffer, so the transfer can end before anything is read. The
    // test reads only afterwards, on the same thread.
    const QByteArray content = randomBytes(3000, 7);
    DccSender sender;
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("source")), content), loopback));
    DccReceiver receiver;
    QSignalSpy received(&receiver, &DccReceiver::finished);
    QVERIFY(receiver.start(target, QHostAddress::LocalHost, sender.port(), content.size()));
    QVERIFY(received.wait(waitMs));
    // One byte more than expected, so that a surplus byte would show in the count.
    QByteArray arrived(content.size() + 1, '\0');
    QCOMPARE(::read(reader, arrived.data(), arrived.size()), content.size());
    arrived.truncate(content.size());
    QVERIFY(arrived == content);
    struct stat after {};
    // lstat looks at the path itself, so a link put in the pipe's place would not pass for it.
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QVERIFY(S_ISFIFO(after.st_mode));
}
#endif

void TestDccTransfer::onlyOneReceiverPerOffer() {
    const QByteArray content = randomBytes(100000, 1);
    DccSender sender;
    QVERIFY(sender.start(writeFile(dir_->filePath(QStringLiteral("f")), content), loopback));
    DccReceiver first;
    QSignalSpy done(&first, &DccReceiver::finished);
    QVERIFY(first.start(dir_->filePath(QStringLiteral("a")), QHostAddress::LocalHost, sender.port(),
                        content.size()));
    QVERIFY(done.wait(waitMs));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, sender.port());
    // The receiver's finished is enough: the port must be closed by then, whether or not the
    // sender has reported its own end.
    QVERIFY(!second.waitForConnected(2000));
}

void TestDccTransfer::unreadableFileIsNotOffered() {
    DccSender sender;
    QVERIFY(!sender.start(dir_->filePath(QStringLiteral("missing")), loopback));
    QVERIFY(!sender.errorString().isEmpty());
    // An offer that never began leaves the sender Idle with no port; Failed is the state of one
    // that was listening or sending.
    QCOMPARE(sender.state(), DccSender::State::Idle);
    QCOMPARE(sender.port(), 0);
}

void TestDccTransfer::takenPortIsSkipped_data() {
    QTest::addColumn<int>("takenTries"); // tries that hit the taken port before a free one
    QTest::addColumn<bool>("listens");
    QTest::newRow("first free") << 0 << true;
    QTest::newRow("one taken") << 1 << true;
    // The last permitted try must still be used.
    QTest::newRow("all but the last taken") << DccSender::portAttempts - 1 << true;
    QTest::newRow("every try taken") << DccSender::portAttempts << false;
}

void TestDccTransfer::takenPortIsSkipped() {
    QFETCH(int, takenTries);
    QFETCH(bool, listens);
    QTcpServer taken;
    // Held open for the whole test, so that each try on this port collides.
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    QTcpServer probe; // a port that was free a moment ago
    // Opened while the other server still holds its port, so the two numbers differ.
    QVERIFY(probe.listen(QHostAddress::Any, 0));
    const quint16 freePort = probe.serverPort();
    probe.close();

    DccSender sender;
    int tries = 0;
    // Called once per try. With one taken try, the first call (0 < 1) gives the taken port and the
    // second (1 < 1) the free one.
    sender.setPortSource([&] { return tries++ < takenTries ? taken.serverPort() : freePort; });
    const bool started =
        sender.start(writeFile(dir_->filePath(QStringLiteral("f")), "abc"), loopback);
    QCOMPARE(started, listens);
    // One try more than the taken ones, but no more than the limit: one taken gives 2, and all
    // taken gives portAttempts, not one above it.
    QCOMPARE(tries, std::min(takenTries + 1, int(DccSender::portAttempts)));
    if (listens) {
        QCOMPARE(sender.port(), freePort);
        QCOMPARE(sender.state(), DccSender::State::Listening);
    } else {
        QCOMPARE(sender.port(), 0);
        QCOMPARE(sender.state(), DccSender::State::Idle);
        QVERIFY2(sender.errorString().startsWith(QStringLiteral("No free port for the transfer")),
                 qPrintable(sender.errorString()));
    }
}

#ifdef Q_OS_LINUX
void TestDccTransfer::fullDiskStopsAndKeepsWhatWasWritten() {
    const QByteArray content = randomBytes(1024 * 1024, 2);
    // Written before the limit is lowered, as its 1 MiB would not fit under 200 KiB.
    const QString source = writeFile(dir_->filePath(QStringLiteral("source")), content);
    QVERIFY(!source.isEmpty());

    // A file size limit stands in for a full disk: writes past it fail the same way.
    constexpr rlim_t limit = 200 * 1024;
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process; ignored, it lets the write past the limit fail with
    // an error the receiver can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit changes, so it can be raised again without privileges.
    limited.rlim_cur = limit;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and the signal handler belong to the whole process. The guard puts them back even
    // when a check below leaves the test early, so the next test can write large files.
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    });

    DccSender sender;
    QVERIFY(sender.start(source, loopback));
    QSignalSpy sent(&sender, &DccSender::finished);
    QSignalSpy sentFailed(&sender, &DccSender::failed);
    DccReceiver receiver;
    QSignalSpy failed(&receiver, &DccReceiver::failed);
    QSignalSpy finished(&receiver, &DccReceiver::finished);
    const QString target = dir_->filePath(QStringLiteral("target"));
    QVERIFY(receiver.start(target, QHostAddress::LocalHost, sender.port(), content.size()));
    QVERIFY(failed.wait(waitMs));
    QVERIFY(!failed.first().first().toString().isEmpty());
    QCOMPARE(receiver.state(), DccReceiver::State::Failed);
    QCOMPARE(finished.size(), 0);
    // Counted only what reached the file, and the file keeps it.
    const qint64 counted = receiver.bytesReceived();
    // Bytes that arrived but could not be written must not be counted.
    QVERIFY2(counted <= qint64(limit), qPrintable(QString::number(counted)));
    const QByteArray kept = readFile(target);
    // The file may hold more than was counted, as when a write succeeds in part, but never less.
    QVERIFY(kept.size() >= counted && kept.size() <= qint64(limit));
    // What stays must be the unbroken beginning of the content.
    QVERIFY(kept == content.left(kept.size()));
    // The sender sees the receiver hang up.
    QVERIFY(sentFailed.wait(waitMs) || sentFailed.size() == 1);
    QCOMPARE(sent.size(), 0);
}
#endif

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestDccTransfer)
#include "tst_dcctransfer.moc"
