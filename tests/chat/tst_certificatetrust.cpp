// What the person decided about chat servers' certificates, as the settings keep it, and the
// words that say why a certificate was refused.

#include "chat/certificatetrust.h"
#include "support/tlsfront.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using Kind = CertificateTrust::Kind;

// Checks that decisions about servers survive being written to text and read back, that broken or
// excess text entries are dropped, and that refusal reasons and fingerprints come out in the exact
// words expected. initTestCase runs first and makes two self-signed certificates; the tests after
// it just read them, so they do not depend on each other's order. The two tests with a _data
// partner run once for each row it adds. If making the certificates fails, Qt Test skips the rest,
// so no test sees a null certificate.
class TestCertificateTrust : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptAndReadBack();
    void damagedTextIsSkipped_data();
    void damagedTextIsSkipped();
    void boundedNumberOfServers();
    void reasonsInWords_data();
    void reasonsInWords();
    void fingerprintAsPeopleCompareIt();

private:
    // The certificates are made in here, and the folder is deleted with the test object, so
    // ownFile_ can be read up to the last test.
    QTemporaryDir folder_;
    // Kept beside the parsed certificate because the openssl command needs a path, not an object.
    QString ownFile_;
    QSslCertificate ownCertificate_;   // self-signed, for 127.0.0.1
    QSslCertificate namedCertificate_; // self-signed, for chat.example.test
};

void TestCertificateTrust::initTestCase() {
    QVERIFY(folder_.isValid());
    QString error;
    const auto own = makeSelfSignedCertificate(folder_.path(), QStringLiteral("own"),
                                               QStringLiteral("127.0.0.1"), 2, &error);
    QVERIFY2(own, qPrintable(error));
    // The 2 is the validity in days: the "expired and another name" row expects a date two days
    // from now, so change both together.
    const auto named = makeSelfSignedCertificate(folder_.path(), QStringLiteral("named"),
                                                 QStringLiteral("chat.example.test"), 2, &error);
    QVERIFY2(named, qPrintable(error));
    ownFile_ = own->certificateFile;
    // value(0) gives a null certificate when the file yields none, instead of an out-of-range
    // access; the check below then reports it.
    ownCertificate_ = QSslCertificate::fromPath(own->certificateFile).value(0);
    namedCertificate_ = QSslCertificate::fromPath(named->certificateFile).value(0);
    QVERIFY(!ownCertificate_.isNull() && !namedCertificate_.isNull());
}

void TestCertificateTrust::keptAndReadBack() {
    // The raw 32 bytes, not hex text; setTrusted and entry both deal in this form.
    const QByteArray digest = ownCertificate_.digest(QCryptographicHash::Sha256);
    CertificateTrust trust;
    trust.setTrusted(QStringLiteral("Chat.Example.TEST:6697"), digest);
    // serverKey joins address and port with brackets around IPv6, so this entry is found below as
    // "[::1]:7000" and the port's colon stays distinct.
    trust.setVerified(CertificateTrust::serverKey(QStringLiteral("::1"), 7000));
    // A trusted certificate replaced by the verdict "verified" and back is the last word.
    trust.setVerified(QStringLiteral("127.0.0.1:6697"));
    trust.setTrusted(QStringLiteral("127.0.0.1:6697"), digest);

    const CertificateTrust read = CertificateTrust::fromText(trust.toText());
    // Equal texts alone would also pass if both were empty, so the lookups below check the entries
    // themselves.
    QCOMPARE(read.toText(), trust.toText());
    // Host names compare without case; the port counts.
    const CertificateTrust::Entry named = read.entry(QStringLiteral("chat.example.test:6697"));
    QCOMPARE(named.kind, Kind::Trusted);
    QCOMPARE(named.fingerprint, digest);
    // Unknown is what a lookup gives for a server without a decision, here one port away from a
    // trusted one.
    QCOMPARE(read.entry(QStringLiteral("chat.example.test:6698")).kind, Kind::Unknown);
    QCOMPARE(read.entry(QStringLiteral("[::1]:7000")).kind, Kind::Verified);
    QCOMPARE(read.entry(QStringLiteral("127.0.0.1:6697")).kind, Kind::Trusted);
    // Only whole SHA-256 fingerprints are kept.
    trust.setTrusted(QStringLiteral("short.test:6697"), digest.left(20));
    // 20 bytes instead of 32: the call leaves no entry at all, rather than a trusted one with a
    // partial fingerprint.
    QCOMPARE(trust.entry(QStringLiteral("short.test:6697")).kind, Kind::Unknown);
}

void TestCertificateTrust::damagedTextIsSkipped_data() {
    QTest::addColumn<QByteArray>("text");
    // 64 hex digits stand for the 32 bytes of a SHA-256. The rows below miss that by one byte less
    // (62 digits), one byte more (66), or one wrong digit at the right length.
    const QByteArray hex(64, 'a');
    QTest::newRow("no port") << QByteArray("host=verified");
    QTest::newRow("empty port") << QByteArray("host:=verified");
    QTest::newRow("no host") << QByteArray(":6697=verified");
    QTest::newRow("unknown verdict") << QByteArray("host:6697=maybe");
    QTest::newRow("short fingerprint") << QByteArray("host:6697=sha256:" + hex.left(62));
    QTest::newRow("long fingerprint") << QByteArray("host:6697=sha256:" + hex + "aa");
    QTest::newRow("not hex") << QByteArray("host:6697=sha256:" + hex.left(63) + "g");
    // 40 digits are a whole SHA-1 digest, so this entry is complete but of the wrong algorithm.
    QTest::newRow("other digest") << QByteArray("host:6697=sha1:" + hex.left(40));
    // The escape ends at the "s", which is no hex digit, so this is byte 1 between "ho" and "st".
    QTest::newRow("control byte") << QByteArray("ho\x01st:6697=verified");
}

void TestCertificateTrust::damagedTextIsSkipped() {
    QFETCH(QByteArray, text);
    // The damaged entry goes; the good ones on either side stay.
    const CertificateTrust trust =
        CertificateTrust::fromText("a.test:1=verified " + text + "  b.test:2=verified");
    // Comparing the whole text also shows that no remnant of the damaged entry was kept, and that
    // the double blank made no empty entry.
    QCOMPARE(trust.toText(), QByteArray("a.test:1=verified b.test:2=verified"));
}

void TestCertificateTrust::boundedNumberOfServers() {
    QByteArray text;
    for (int i = 0; i < CertificateTrust::maxServers + 50; ++i)
        text += "s" + QByteArray::number(i) + ".test:6697=verified ";
    CertificateTrust trust = CertificateTrust::fromText(text);
    // Each entry has exactly one '=' and these host names have none, so counting the sign counts
    // the servers.
    QCOMPARE(trust.toText().count('='), CertificateTrust::maxServers);
    trust.setVerified(QStringLiteral("one-more.test:6697"));
    // With the list full, a new server is dropped without an error and stays Unknown.
    QCOMPARE(trust.entry(QStringLiteral("one-more.test:6697")).kind, Kind::Unknown);
    // A server already known can still change its verdict.
    trust.setTrusted(QStringLiteral("s0.test:6697"),
                     ownCertificate_.digest(QCryptographicHash::Sha256));
    // s0 comes first in the text, so this also needs the limit to cut off the end of the list and
    // not its start.
    QCOMPARE(trust.entry(QStringLiteral("s0.test:6697")).kind, Kind::Trusted);
}

void TestCertificateTrust::reasonsInWords_data() {
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<bool>("named"); // the certificate for chat.example.test
    QTest::addColumn<QStringList>("reasons");
    // In UTC, as the dates inside a certificate are.
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    // Two errors, one sentence: being self-signed already explains the missing issuer.
    QTest::newRow("self-signed, and so of no known issuer")
        << QList<int>{QSslError::SelfSignedCertificate, QSslError::CertificateUntrusted} << false
        << QStringList{
               QStringLiteral("it is self-signed: no certificate authority vouches for it")};
    QTest::newRow("another host's name")
        << QList<int>{QSslError::HostNameMismatch} << true
        << QStringList{QStringLiteral("it was issued for chat.example.test, not 127.0.0.1")};
    // Both errors mean that the issuer was not found, so they too must merge into one sentence,
    // with the issuer's name taken from the certificate.
    QTest::newRow("unknown issuer")
        << QList<int>{QSslError::UnableToGetLocalIssuerCertificate,
                      QSslError::UnableToVerifyFirstCertificate}
        << false
        << QStringList{QStringLiteral("it was issued by \"Tunemark test\", which is not a "
                                      "certificate authority this computer knows")};
    // Reasons follow the order of the errors. The certificate is in fact still valid: the error
    // picks the sentence, the certificate supplies the date.
    QTest::newRow("expired and another name")
        << QList<int>{QSslError::CertificateExpired, QSslError::HostNameMismatch} << true
        << QStringList{QStringLiteral("it expired on ") +
                           QDateTime::currentDateTimeUtc().addDays(2).toString(
                               QStringLiteral("yyyy-MM-dd")),
                       QStringLiteral("it was issued for chat.example.test, not 127.0.0.1")};
    QTest::newRow("not yet valid")
        << QList<int>{QSslError::CertificateNotYetValid} << false
        << QStringList{QStringLiteral("it is not valid before ") + today};
    QTest::newRow("revoked") << QList<int>{QSslError::CertificateRevoked} << false
                             << QStringList{QStringLiteral("its issuer has revoked it")};
}

void TestCertificateTrust::reasonsInWords() {
    QFETCH(QList<int>, errors);
    QFETCH(bool, named);
    QFETCH(QStringList, reasons);
    QList<QSslError> sslErrors;
    // The rows hold plain ints; each becomes an error again with its certificate attached, since
    // names and dates are read from there.
    for (const int error : errors)
        sslErrors.append(
            QSslError(QSslError::SslError(error), named ? namedCertificate_ : ownCertificate_));
    QCOMPARE(certificateReasons(sslErrors, QStringLiteral("127.0.0.1")), reasons);
}

void TestCertificateTrust::fingerprintAsPeopleCompareIt() {
    // The text an operator publishes with `openssl x509 -fingerprint -sha256`.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                   QStringLiteral("-sha256"), QStringLiteral("-in"), ownFile_});
    // Also false when openssl could not be started, so a missing program fails here and not at the
    // comparison.
    QVERIFY(openssl.waitForFinished(10000));
    const QString printed = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // The output is a label, '=' and the fingerprint. Without the sign the command failed, and
    // whatever it printed is shown.
    QVERIFY2(printed.contains(QLatin1Char('=')), qPrintable(printed));
    // Everything after the first '=' is compared, so the label's wording does not matter.
    QCOMPARE(formatFingerprint(ownCertificate_.digest(QCryptographicHash::Sha256)),
             printed.section(QLatin1Char('='), 1));
}

QTEST_GUILESS_MAIN(TestCertificateTrust)
#include "tst_certificatetrust.moc"
