// The chat with other IRC programs as the other person, on ngircd: irssi (in a pseudo-terminal,
// steered by a Perl script of its own) types the program's channel names and talks both ways;
// WeeChat (headless, with a line it says once connected and its channel log) talks both ways.

#include "chat/chatchannel.h"
#include "chat/chatsession.h"
#include "model/settings.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Upper limit, in milliseconds, for the polled waits. QTest::qWaitFor returns as soon as its
// condition holds, so a generous limit costs time only when a test fails.
constexpr int waitMs = 15000;

// Loaded by irssi at start: runs the lines the test appends to "commands" on the server, and
// writes every channel line it hears to "heard" as "<channel> <nick> text".
const QByteArray irssiScript = R"perl(
use strict;
use Irssi;
my $dir = $ENV{TUNEMARK_IRSSI_DIR};
my $done = 0;
sub note {
    open(my $fh, '>>', "$dir/heard") or return;
    print $fh "$_[0]\n";
    close $fh;
}
sub poll {
    my $server = (Irssi::servers())[0];
    return unless $server && $server->{connected};
    open(my $fh, '<', "$dir/commands") or return;
    my @lines = <$fh>;
    close $fh;
    for my $i ($done .. $#lines) {
        my $line = $lines[$i];
        chomp $line;
        $server->command($line) if length $line;
        $done = $i + 1;
    }
}
Irssi::signal_add('message public', sub {
    my ($server, $msg, $nick, $address, $target) = @_;
    note("$target <$nick> $msg");
});
Irssi::signal_add('event 001', sub { note("registered"); });
Irssi::timeout_add(100, \&poll, undef);
)perl";

// A file that cannot be opened gives the same empty result as an empty one, so callers can poll
// for a log that the other program has not created yet.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The size check counts the added newline, so a short write is reported as failure. The file is
// closed on return, which lets another process read the line at once.
bool append(const QString& path, const QByteArray& line) {
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(line + '\n') == line.size() + 1;
}

// Does nothing for a process that never started or has already ended, so cleanup can call it
// whatever happened in the tests. A process that ignores the polite request for five seconds is
// killed.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The session's transcript.
struct Transcript {
    // The connection keeps a pointer to this object, so a copy of it would receive no lines. The
    // line kind is dropped; only the text is kept.
    explicit Transcript(ChatSession& session) {
        QObject::connect(
            &session, &ChatSession::lineAdded, &session,
            [this](ChatSession::LineKind, const QString& text) { lines.append(text); });
    }
    // Matches a whole line, not a part of one. Lines are kept from construction on, so one that
    // arrived before the call counts too, and a repeated text would match its earlier copy.
    bool waitFor(const QString& line) {
        return QTest::qWaitFor([&] { return lines.contains(line); }, waitMs);
    }
    QStringList lines;
};

} // namespace

class TestChatInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void irssiTypesTheChannelNames();
    void weechatTalksBothWays();

private:
    bool connectSession(ChatSession& session, const QByteArray& nickname, const QString& channel);

    // One server serves both tests. The processes are declared after it and the directory, so they
    // are destroyed first.
    IrcServerFixture server_{IrcServerFixture::Kind::Ngircd};
    QTemporaryDir dir_;
    std::unique_ptr<TemporaryHome> home_;
    QProcess irssi_;
    QProcess weechat_;
};

void TestChatInterop::initTestCase() {
    for (const char* tool : {"irssi", "script", "weechat-headless"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/setup installs it").arg(tool)));
    }
    QVERIFY(dir_.isValid());
    home_ = std::make_unique<TemporaryHome>();
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    // The address is read only once the server runs, and stored before either test builds a
    // session, since connectSession passes none.
    QVERIFY(writeSettingByName("chatserver", server_.address().toUtf8()));
}

// A failed check returns from its test early and can leave irssi running. WeeChat is never told to
// quit, so it is ended here.
void TestChatInterop::cleanupTestCase() {
    stop(irssi_);
    stop(weechat_);
}

// Expects a fresh session, because the connection call is a toggle. The nickname is captured by
// value so that the source stays valid after this returns. Success needs both the joined state and
// the right channel name.
bool TestChatInterop::connectSession(ChatSession& session, const QByteArray& nickname,
                                     const QString& channel) {
    session.setNicknameSource([nickname] { return nickname; });
    session.goToChannel(channel);
    session.toggleConnection();
    return QTest::qWaitFor(
        [&] {
            return session.channel().state() == ChatChannel::State::InChannel &&
                   session.channel().name() == channel;
        },
        waitMs);
}

void TestChatInterop::irssiTypesTheChannelNames() {
    const QString home = dir_.filePath(QStringLiteral("irssi"));
    // irssi loads the scripts it finds in scripts/autorun under its home directory, so the script
    // must be complete and closed before irssi starts.
    QVERIFY(QDir().mkpath(home + QStringLiteral("/scripts/autorun")));
    QFile script(home + QStringLiteral("/scripts/autorun/tunemarktest.pl"));
    QVERIFY(script.open(QIODevice::WriteOnly) && script.write(irssiScript) == irssiScript.size());
    script.close();
    const QString commands = home + QStringLiteral("/commands");
    const QString heard = home + QStringLiteral("/heard");
    // Creates the file with one empty line. The script skips it but counts it, so the first real
    // command is at index 1.
    QVERIFY(append(commands, QByteArray()));

    // irssi wants a terminal: script(1) gives it one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    environment.insert(QStringLiteral("TUNEMARK_IRSSI_DIR"), home);
    irssi_.setProcessEnvironment(environment);
    irssi_.setProcessChannelMode(QProcess::MergedChannels);
    const QString command = QStringLiteral("irssi --home=%1 -c %2 -p %3 -n ircuser")
                                .arg(home, server_.host())
                                .arg(server_.port());
    // The options keep script quiet, flush its output, pass on the exit status and run the given
    // command; its recording is discarded.
    irssi_.start(QStringLiteral("script"),
                 {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
    QVERIFY2(irssi_.waitForStarted(5000), qPrintable(irssi_.errorString()));
    // The script writes this word on the server's 001 welcome reply.
    QVERIFY2(QTest::qWaitFor([&] { return readAll(heard).contains("registered"); }, waitMs),
             irssi_.readAll().constData());

    ChatSession session;
    Transcript transcript(session);
    QVERIFY(connectSession(session, "tunes", QStringLiteral("#tunemark")));

    // What an irssi user types to meet the program in each channel.
    struct Move {
        QByteArray typed;
        QString channel;
        std::function<void()> go;
    };
    // Slash, dot and apostrophe stay as they are, while each colon is typed as a bar: "[::1]:8000"
    // is met in "#[||1]|8000". The session still reports the name with colons.
    const Move moves[] = {
        {"#Jazz", "#Jazz", [&] { session.followGenre(11, "Jazz"); }},
        {"#Rock/Alt.", "#Rock/Alt.", [&] { session.followGenre(7, "Rock/Alt."); }},
        {"#80's", "#80's", [&] { session.followGenre(13, "80's"); }},
        {"#10.0.0.5|8000", "#10.0.0.5:8000",
         [&] { session.joinStation("Jazz", "Smooth", "10.0.0.5:8000"); }},
        {"#[||1]|8000", "#[::1]:8000", [&] { session.joinStation("Jazz", "Six", "[::1]:8000"); }},
    };
    int n = 0;
    for (const Move& move : moves) {
        ++n;
        QVERIFY(append(commands, "join " + move.typed));
        move.go();
        // Both sides must be in the channel before anyone speaks, as IRC does not repeat earlier
        // messages to those who join later.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return session.channel().name() == move.channel &&
                                session.channel().members().contains("ircuser");
                     },
                     waitMs),
                 move.typed.constData());
        // irssi to us, and back.
        const QByteArray fromIrssi = "hello from irssi " + QByteArray::number(n);
        QVERIFY(append(commands, "msg " + move.typed + " " + fromIrssi));
        QVERIFY2(transcript.waitFor("<ircuser> " + QString::fromUtf8(fromIrssi)),
                 qPrintable(transcript.lines.join('\n')));
        const QString fromUs = QStringLiteral("hello from tunemark %1").arg(n);
        session.submitTypedLine(fromUs);
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return readAll(heard).contains(move.typed + " <tunes> " + fromUs.toUtf8()); },
                waitMs),
            readAll(heard).constData());
        // Needs no wait: the script runs commands in file order, so the next join follows it.
        QVERIFY(append(commands, "part " + move.typed));
    }
    QVERIFY(append(commands, "quit"));
    QVERIFY(irssi_.waitForFinished(waitMs));
}

void TestChatInterop::weechatTalksBothWays() {
    ChatSession session;
    Transcript transcript(session);
    // The session joins first so that it is present when WeeChat speaks its single line.
    QVERIFY(connectSession(session, "tunes2", QStringLiteral("#Rock/Alt.")));

    // WeeChat joins the channel and, a moment after it connected, says a line.
    const QString base = dir_.filePath(QStringLiteral("weechat"));
    const QString logs = dir_.filePath(QStringLiteral("weechat-logs"));
    QVERIFY(QDir().mkpath(base));
    // A flush delay of 0 writes log lines at once, so they can be read while WeeChat runs. The
    // two-second wait leaves time for the automatic join before the message is sent.
    const QString commands =
        QStringLiteral("/set logger.file.path %1"
                       ";/set logger.file.flush_delay 0"
                       ";/server add t %2/%3"
                       ";/set irc.server.t.nicks wee"
                       ";/set irc.server.t.autojoin #Rock/Alt."
                       ";/set irc.server.t.command \"/wait 2 /msg #Rock/Alt. hello from weechat\""
                       ";/connect t")
            .arg(logs, server_.host())
            .arg(server_.port());
    weechat_.setProcessChannelMode(QProcess::MergedChannels);
    weechat_.start(QStringLiteral("weechat-headless"),
                   {QStringLiteral("--dir"), base, QStringLiteral("--no-script"),
                    QStringLiteral("--plugins"), QStringLiteral("irc,logger"),
                    QStringLiteral("--run-command"), commands});
    QVERIFY2(weechat_.waitForStarted(5000), qPrintable(weechat_.errorString()));
    QVERIFY2(QTest::qWaitFor([&] { return session.channel().members().contains("wee"); }, waitMs),
             weechat_.readAll().constData());
    QVERIFY2(transcript.waitFor(QStringLiteral("<wee> hello from weechat")),
             qPrintable(transcript.lines.join('\n')));

    // Us to WeeChat: its channel log shows the line.
    session.submitTypedLine(QStringLiteral("hello from tunemark"));
    // Searches every file below the log directory, so the test does not depend on how WeeChat
    // names a log for a channel containing a slash. Nickname and text must be in the same file.
    const auto logged = [&] {
        QDirIterator files(logs, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QByteArray text = readAll(files.next());
            if (text.contains("tunes2") && text.contains("hello from tunemark"))
                return true;
        }
        return false;
    };
    QVERIFY2(QTest::qWaitFor(logged, waitMs), weechat_.readAll().constData());
}

QTEST_GUILESS_MAIN(TestChatInterop)
#include "tst_chatinterop.moc"
