// Certificates of ircs:// chat servers as the person meets them: stunnel with certificates the
// test makes, in front of ngircd; the chat panel asks through the dialog seams.

#include "chat/certificatetrust.h"
#include "chat/channelname.h"
#include "chat/chatpanel.h"
#include "chat/chatsession.h"
#include "model/settings.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"
#include "support/tlsfront.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;
using State = ChatConnection::State;
using Kind = ChatSession::LineKind;
using Situation = CertificateQuestion::Situation;

namespace {

// Upper bound in milliseconds for one wait. The waits return as soon as their condition holds, so
// the full ten seconds are spent only on a failure.
constexpr int waitMs = 10000;

// Gives the SHA-256 digest of the first certificate in the file, to compare with what the session
// reports. If the file yields no certificate, value(0) returns a null one instead of reading out
// of range.
QByteArray fingerprintOf(const TestCertificate& certificate) {
    return QSslCertificate::fromPath(certificate.certificateFile)
        .value(0)
        .digest(QCryptographicHash::Sha256);
}

// Parses the stored setting anew on each call, so the tests check what was saved and not what a
// session holds in memory.
CertificateTrust::Entry remembered(const QString& server) {
    return CertificateTrust::fromText(readSetting(setting::ChatCertificates)).entry(server);
}

// A session with its lines and its states recorded, pointed at the TLS front.
struct Rig {
    // The members are already constructed when this body runs: the address is written after the
    // session exists, but before a test toggles the connection.
    explicit Rig(const QString& server) {
        writeSetting(setting::ChatServer, server.toUtf8());
        session.setNicknameSource([] { return QByteArray("ann"); });
        // Short delays make an unwanted retry show up quickly; the 600 ms wait in the first test
        // relies on them.
        session.connection().setRetryDelays(std::chrono::milliseconds(100),
                                            std::chrono::milliseconds(100));
        QObject::connect(&session, &ChatSession::lineAdded, &session,
                         [this](Kind kind, const QString& text) {
                             if (kind == Kind::Alert)
                                 alerts.append(text);
                         });
        // Keeps every reported state in order, so a test can count how often one was reached and
        // not just look at the current one.
        QObject::connect(&session.connection(), &ChatConnection::stateChanged, &session,
                         [this](State state) { states.append(state); });
    }
    // Refused, with a question for the window: the last one asked.
    std::optional<CertificateQuestion> refusal() {
        // The spy sees only signals emitted from here on. Call this before the event loop runs
        // again after the step that provokes the refusal, or the signal is missed and the wait
        // times out.
        QSignalSpy refused(&session, &ChatSession::certificateRefused);
        if (!refused.wait(waitMs))
            return std::nullopt;
        return refused.takeFirst().at(0).value<CertificateQuestion>();
    }
    // Returns at once if the session is registered already, so after a disconnect wait for the
    // state to change first.
    bool registered() {
        return QTest::qWaitFor([this] { return session.connection().state() == State::Registered; },
                               waitMs);
    }

    ChatSession session;
    QStringList alerts;
    QList<State> states;
};

} // namespace

// One ngircd and two certificates serve all tests, while init and cleanup give each test function
// and each data row its own TemporaryHome. The first two tests put a TlsFront before the server
// and swap its certificate; the last one emits the refusal itself and looks only at the panel.
class TestChatTrust : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void trustOnFirstUseThenAChangedCertificate();
    void verifiedServerTakesNoUncheckedCertificate();
    void panelAsksAndWarns_data();
    void panelAsksAndWarns();

private:
    std::unique_ptr<IrcServerFixture> irc_;
    std::unique_ptr<TemporaryHome> home_;
    QTemporaryDir folder_;
    std::optional<TestCertificate> first_;
    std::optional<TestCertificate> second_;
};

void TestChatTrust::initTestCase() {
    // A failure in initTestCase keeps the other tests from running, so a missing backend is
    // reported once with its cause.
    if (!QSslSocket::supportsSsl())
        QFAIL("Qt has no TLS backend here (scripts/setup installs Qt's OpenSSL backend)");
    irc_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(irc_->start(), qPrintable(irc_->errorString()));
    QVERIFY(folder_.isValid());
    QString error;
    first_ = makeSelfSignedCertificate(folder_.path(), QStringLiteral("first"),
                                       QStringLiteral("127.0.0.1"), 2, &error);
    QVERIFY2(first_, qPrintable(error));
    // Made for the same host as the first, so a refusal of this one cannot come from a different
    // host name.
    second_ = makeSelfSignedCertificate(folder_.path(), QStringLiteral("second"),
                                        QStringLiteral("127.0.0.1"), 2, &error);
    QVERIFY2(second_, qPrintable(error));
}

void TestChatTrust::init() {
    home_ = std::make_unique<TemporaryHome>();
}

void TestChatTrust::cleanup() {
    // Without this, the assignment in init would construct the next home before destroying the
    // previous one.
    home_.reset();
}

void TestChatTrust::trustOnFirstUseThenAChangedCertificate() {
    TlsFront front(irc_->port());
    QVERIFY2(front.start(*first_), qPrintable(front.errorString()));
    // Certificates are remembered under host and port, so this string is the key for every lookup
    // below.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(front.port());
    Rig rig(front.address());
    // Chosen before connecting; the session has to keep it through the refusal and join once it is
    // registered.
    rig.session.goToChannel(QStringLiteral("#Jazz"));
    rig.session.toggleConnection();

    // Refused with the reason in words and the certificate to judge; no more attempts.
    std::optional<CertificateQuestion> question = rig.refusal();
    QVERIFY(question);
    QCOMPARE(question->situation, Situation::FirstUse);
    QCOMPARE(question->problem.server, server);
    QCOMPARE(question->problem.fingerprint, fingerprintOf(*first_));
    QVERIFY2(rig.alerts.join('\n').contains(QStringLiteral("self-signed")),
             qPrintable(rig.alerts.join('\n')));
    QVERIFY(!rig.session.connectWanted());
    // Nothing promises a reconnect that will not come.
    QTRY_VERIFY(rig.alerts.contains(QStringLiteral(
        "Disconnected from Server. Not connecting again until you press the Chat button.")));
    QVERIFY(rig.alerts.filter(QStringLiteral("reconnect")).isEmpty());
    QTest::qWait(600); // six retry delays
    // With 100 ms between attempts, a session that kept trying would have entered Connecting again
    // during the wait.
    QCOMPARE(rig.states.count(State::Connecting), 1);
    QVERIFY(!rig.states.contains(State::Registered));
    QCOMPARE(remembered(server).kind, CertificateTrust::Kind::Unknown);

    // Trusted: remembered, and the session connects and goes on into its channel.
    QVERIFY(rig.session.trustCertificate(*question));
    QCOMPARE(remembered(server).kind, CertificateTrust::Kind::Trusted);
    QCOMPARE(remembered(server).fingerprint, fingerprintOf(*first_));
    QVERIFY(rig.registered());
    // Trust given by the person does not count as verification by an authority.
    QVERIFY(!rig.session.connection().certificateVerified());
    QTRY_COMPARE(rig.session.channel().name(), QStringLiteral("#Jazz"));
    // The same certificate is let through again on its own.
    rig.session.setConnectWanted(false);
    rig.session.toggleConnection();
    // Without this wait, registered() below could be satisfied by the connection that is just
    // closing.
    QTRY_COMPARE(rig.session.connection().state(), State::Disconnected);
    rig.session.setConnectWanted(true);
    rig.session.toggleConnection();
    QVERIFY(rig.registered());

    // Another certificate on the same server: refused, with a warning and no offer.
    QVERIFY2(front.start(*second_), qPrintable(front.errorString())); // drops the connection
    // Baseline for the last check: one registration after trusting and one after the reconnect.
    // The count must not grow once the second certificate is served.
    const qsizetype registrations = rig.states.count(State::Registered);
    // No toggle is needed, as the session still wants its connection and meets the new certificate
    // when it reconnects by itself.
    question = rig.refusal();
    QVERIFY(question);
    QCOMPARE(question->situation, Situation::Changed);
    QCOMPARE(question->problem.fingerprint, fingerprintOf(*second_));
    QCOMPARE(question->trustedFingerprint, fingerprintOf(*first_));
    QVERIFY2(rig.alerts.join('\n').contains(QStringLiteral("not the certificate you trusted")),
             qPrintable(rig.alerts.join('\n')));
    QVERIFY(!rig.session.connectWanted());
    // Nothing replaces the trusted certificate from here, not even a forged question.
    CertificateQuestion forged = *question;
    forged.situation = Situation::FirstUse;
    // The altered question claims a first use, so a refusal here shows that the decision does not
    // rest on the situation it carries.
    QVERIFY(!rig.session.trustCertificate(forged));
    QCOMPARE(remembered(server).fingerprint, fingerprintOf(*first_));
    // Connecting by hand meets the same refusal.
    rig.session.setConnectWanted(true);
    rig.session.toggleConnection();
    question = rig.refusal();
    QVERIFY(question);
    QCOMPARE(question->situation, Situation::Changed);
    QCOMPARE(rig.states.count(State::Registered), registrations);
}

void TestChatTrust::verifiedServerTakesNoUncheckedCertificate() {
    TlsFront front(irc_->port());
    QVERIFY2(front.start(*first_), qPrintable(front.errorString()));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(front.port());
    Rig rig(front.address());
    // The first certificate comes from an authority this computer trusts.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the whole list of authorities. A self-signed certificate is its own issuer, so
    // listing the first one makes it verify, while the second one still fails. This has to be set
    // before connecting.
    configuration.setCaCertificates(QSslCertificate::fromPath(first_->certificateFile));
    rig.session.connection().setSslConfiguration(configuration);
    rig.session.toggleConnection();
    QVERIFY(rig.registered());
    QVERIFY(rig.session.connection().certificateVerified());
    // Recorded by connecting alone, with no question asked.
    QCOMPARE(remembered(server).kind, CertificateTrust::Kind::Verified);

    // A certificate that cannot be verified later is refused outright.
    QVERIFY2(front.start(*second_), qPrintable(front.errorString()));
    const std::optional<CertificateQuestion> question = rig.refusal();
    QVERIFY(question);
    QCOMPARE(question->situation, Situation::VerifiedBefore);
    // Here even the unaltered question is turned down.
    QVERIFY(!rig.session.trustCertificate(*question));
    QCOMPARE(remembered(server).kind, CertificateTrust::Kind::Verified);
    QCOMPARE(rig.states.count(State::Registered), 1);
}

void TestChatTrust::panelAsksAndWarns_data() {
    QTest::addColumn<int>("situation");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("first use, trusted") << int(Situation::FirstUse) << true << true;
    QTest::newRow("first use, declined") << int(Situation::FirstUse) << false << false;
    // The prepared answer is yes on purpose: a panel that wrongly asked would be told to trust,
    // and the row would fail.
    QTest::newRow("changed") << int(Situation::Changed) << true << false;
    QTest::newRow("verified before") << int(Situation::VerifiedBefore) << true << false;
}

void TestChatTrust::panelAsksAndWarns() {
    QFETCH(int, situation);
    QFETCH(bool, answer);
    QFETCH(bool, trusted);
    RecordingUserInterface ui;
    ui.yesNoAnswers = {answer};
    installUserInterface(&ui);
    // Nothing listens there: a connection after trusting fails, which is fine here.
    writeSetting(setting::ChatServer, "127.0.0.1:1");
    ChatSession session;
    // Declared after the session it refers to, so it is destroyed first.
    ChatPanel panel(session);
    panel.show();

    CertificateQuestion question;
    question.situation = Situation(situation);
    question.problem.server = QStringLiteral("chat.example.test:6697");
    question.problem.fingerprint = fingerprintOf(*first_);
    question.problem.reasons = {QStringLiteral("it is self-signed")};
    question.trustedFingerprint = fingerprintOf(*second_);
    // Puts the second certificate in the store as the trusted one, so the question about the first
    // describes a real change.
    if (question.situation == Situation::Changed) {
        CertificateTrust trust;
        trust.setTrusted(question.problem.server, question.trustedFingerprint);
        writeSetting(setting::ChatCertificates, trust.toText());
    }
    // As the session leaves it when it refuses a certificate.
    session.setConnectWanted(false);
    emit session.certificateRefused(question);
    // Asked once the event loop has its turn, not inside the signal.
    QVERIFY(ui.questions.isEmpty() && ui.messages.isEmpty());
    // Accepts either kind of dialog, so a wrong choice fails in the checks below and not as a
    // timeout.
    QTRY_VERIFY(!ui.questions.isEmpty() || !ui.messages.isEmpty());
    // The seam holds a pointer to a local object, so it is cleared before that object goes away.
    // What was recorded stays readable.
    installUserInterface(nullptr);

    const QString shown = ui.questions.isEmpty() ? ui.messages.at(0).text : ui.questions.at(0);
    QVERIFY2(shown.contains(formatFingerprint(question.problem.fingerprint)), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("it is self-signed")), qPrintable(shown));
    QVERIFY2(shown.contains(question.problem.server), qPrintable(shown));
    if (question.situation == Situation::FirstUse) {
        QCOMPARE(ui.questions.size(), 1);
        QVERIFY(ui.messages.isEmpty());
    } else {
        // A warning, with no question to say yes to.
        QVERIFY(ui.questions.isEmpty());
        QCOMPARE(ui.messages.size(), 1);
        QCOMPARE(ui.messages.at(0).kind, MessageKind::Warning);
        if (question.situation == Situation::Changed)
            QVERIFY(shown.contains(formatFingerprint(question.trustedFingerprint)));
    }
    const CertificateTrust::Entry entry = remembered(question.problem.server);
    // Both halves matter. In the "changed" row the entry is Trusted, but with the second
    // fingerprint; the comparison with the first gives false, as the row expects.
    QCOMPARE(entry.kind == CertificateTrust::Kind::Trusted &&
                 entry.fingerprint == question.problem.fingerprint,
             trusted);
    // Trusting connects again.
    QCOMPARE(session.connectWanted(), trusted);
}

QTEST_MAIN(TestChatTrust)
#include "tst_chattrust.moc"
