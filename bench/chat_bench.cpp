// Speed of the chat transcript: 10,000 channel lines arriving from a loopback server through the
// chat control, its parser, the session and the panel, against appending the same texts to a
// bare QPlainTextEdit capped the same way. Also reports the longest event-loop stall during the
// chat run, so a fast total cannot hide a frozen window.
#include "chat/channelname.h"
#include "chat/chatpanel.h"
#include "chat/chatsession.h"
#include "model/settings.h"
#include "platform/memoryreuse.h"

#include "bestreporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int Lines = 10000;
const QString ChatHost = QStringLiteral("127.0.23.1");
const QString Channel = QStringLiteral("#bench");

QByteArray lineText(int i) {
    return "track " + QByteArray::number(i) + " of the evening, and what a tune it is";
}

// Just enough of an IRC server for one client: welcome, join, and on "burst" the 10,000 lines
// from another user, then "done". Runs on its own thread, so writing them costs the GUI thread
// nothing.
class BurstServer final : public QObject {
public:
    bool listen() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* client = server_.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, this, [this, client] { serve(client); });
        });
        return server_.listen(QHostAddress(ChatHost), 0);
    }
    quint16 port() const { return server_.serverPort(); }

private:
    void serve(QTcpSocket* client) {
        buffer_ += client->readAll();
        qsizetype end;
        while ((end = buffer_.indexOf("\r\n")) >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 2);
            if (line.startsWith("NICK ")) {
                nick_ = line.mid(5);
            } else if (line.startsWith("USER ")) {
                client->write(":bench.test 001 " + nick_ + " :Welcome\r\n");
            } else if (line.startsWith("JOIN ")) {
                const QByteArray wire = line.mid(5);
                client->write(":" + nick_ + "!u@h JOIN " + wire + "\r\n:bench.test 353 " + nick_ +
                              " = " + wire + " :" + nick_ + " peer\r\n:bench.test 366 " + nick_ +
                              " " + wire + " :End\r\n");
            } else if (line.startsWith("PRIVMSG ") && line.endsWith("burst")) {
                const QByteArray prefix =
                    ":peer!p@h PRIVMSG " + tunemark::channelWireName(Channel.toUtf8()) + " :";
                QByteArray burst;
                for (int i = 0; i < Lines; ++i)
                    burst += prefix + lineText(i) + "\r\n";
                burst += prefix + "done\r\n";
                client->write(burst);
            }
        }
    }

    QTcpServer server_{this}; // a child, so it moves to the server thread with us
    QByteArray buffer_;
    QByteArray nick_;
};

// Largest gap between the firings of a 1 ms timer on the GUI thread, while it runs.
class StallMeter final : public QObject {
public:
    void start() {
        longest_ = 0;
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this,
                [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 stop() {
        timer_.stop();
        timer_.disconnect(this);
        return std::max(longest_, clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

struct ChatRig {
    ChatRig() {
        QObject::connect(
            &session, &tunemark::ChatSession::lineAdded, &session,
            [this](tunemark::ChatSession::LineKind, const QString& text) { lastLine = text; });
    }
    tunemark::ChatSession session;
    tunemark::ChatPanel panel{session};
    QString lastLine;
};

ChatRig* chat = nullptr;
qint64 longestStall = 0;

// The harness's own loop: runs the application's events until the sender's signal finds the
// condition true; false when a minute passes first.
template <typename Sender, typename Signal, typename Test>
bool runUntil(Sender* sender, Signal signal, Test done) {
    QEventLoop loop;
    bool reached = false;
    QObject::connect(sender, signal, &loop, [&] {
        if (done()) {
            reached = true;
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return reached;
}

void BM_ChatLines(benchmark::State& state) {
    for (auto _ : state) {
        StallMeter stalls;
        stalls.start();
        chat->session.sendChatLine(tunemark::ChatConnection::Normal, QStringLiteral("burst"));
        if (!runUntil(&chat->session, &tunemark::ChatSession::lineAdded,
                      [] { return chat->lastLine == QLatin1String("<peer> done"); })) {
            state.SkipWithError("the lines did not arrive");
            break;
        }
        longestStall = std::max(longestStall, stalls.stop());
        // The session sends no text twice in a row; this clears the way for the next trigger.
        chat->session.sendChatLine(tunemark::ChatConnection::Normal, QStringLiteral("next"));
    }
    if (chat->panel.transcript().document()->blockCount() !=
        tunemark::ChatPanel::maxTranscriptLines)
        state.SkipWithError("the transcript is not at its cap");
}

void BM_BareAppend(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.setMaximumBlockCount(tunemark::ChatPanel::maxTranscriptLines);
    edit.resize(chat->panel.transcript().size());
    edit.show();
    QStringList texts;
    for (int i = 0; i < Lines; ++i)
        texts.append(QStringLiteral("<peer> ") + QString::fromLatin1(lineText(i)));
    texts.append(QStringLiteral("<peer> done"));
    for (auto _ : state) {
        for (const QString& text : texts)
            edit.appendPlainText(text);
        // Let it paint, as the chat run does.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Alternating order keeps warm-up and drift from favouring either side.
BENCHMARK(BM_ChatLines)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(BM_BareAppend)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QThread serverThread;
    auto* server = new BurstServer;
    server->moveToThread(&serverThread);
    serverThread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        server, [&] { listening = server->listen(); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(ChatHost));
        return 1;
    }
    tunemark::writeSetting(
        tunemark::setting::ChatServer,
        (ChatHost + QLatin1Char(':') + QString::number(server->port())).toUtf8());
    tunemark::writeSetting(tunemark::setting::PlayerName, "bencher");

    auto rig = std::make_unique<ChatRig>();
    chat = rig.get();
    rig->panel.resize(640, 220);
    rig->panel.show();
    rig->session.goToChannel(Channel);
    rig->session.toggleConnection();
    if (!runUntil(&rig->session.channel(), &tunemark::ChatChannel::stateChanged, [] {
            return chat->session.channel().state() == tunemark::ChatChannel::State::InChannel;
        })) {
        std::fprintf(stderr, "the chat did not enter its channel\n");
        return 1;
    }

    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double chatTime = reporter.best("BM_ChatLines");
    const double bare = reporter.best("BM_BareAppend");
    if (chatTime > 0 && bare > 0)
        std::printf("chat lines/bare append at %d lines: %.2f\n", Lines, chatTime / bare);
    std::printf("longest event-loop stall during the chat lines: %lld ms\n",
                static_cast<long long>(longestStall));

    rig.reset();
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    benchmark::Shutdown();
    return 0;
}
