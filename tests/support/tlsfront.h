#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tunemark::test {

// A certificate and its key as PEM files, made with openssl for the test.
struct TestCertificate {
    QString certificateFile;
    QString keyFile;
};

// A self-signed certificate for `commonName` (an IP address also becomes its alternative
// name), valid from now for `days`; written into `folder` under `name`. Nothing when openssl
// fails, with its output in `error`.
std::optional<TestCertificate> makeSelfSignedCertificate(const QString& folder, const QString& name,
                                                         const QString& commonName, int days,
                                                         QString* error = nullptr);

// stunnel on 127.0.0.1 speaking TLS with a certificate of the test's choice and passing the
// plain connection on to a local port (an IRC server's), e.g.
//
//     TlsFront front(irc.port());
//     QVERIFY2(front.start(certificate), qPrintable(front.errorString()));
//     chat.connectToServer(front.address(), "ann");
//
// start() again with another certificate restarts it on the same port. The destructor stops
// it, and it also ends when the test process dies.
class TlsFront {
public:
    explicit TlsFront(quint16 targetPort);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    bool start(const TestCertificate& certificate, int timeoutMs = 10000);
    bool stop(int timeoutMs = 5000);

    quint16 port() const { return port_; }
    // "ircs://127.0.0.1:port", the form of the chat server setting.
    QString address() const;
    QString errorString() const { return error_; }

private:
    bool startOnce(const TestCertificate& certificate, int timeoutMs);

    quint16 targetPort_;
    quint16 port_ = 0;
    QTemporaryDir folder_;
    std::unique_ptr<QProcess> process_;
    QString error_;
};

} // namespace tunemark::test
