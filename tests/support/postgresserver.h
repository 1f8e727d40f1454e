#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tunemark::test {

// A PostgreSQL server of the test's own: a new cluster in a temporary folder (Debian's initdb
// and pg_ctl from /usr/lib/postgresql/15/bin, as an unprivileged user), listening on one
// loopback address and port, every connection trusted. The destructor stops it and removes
// the folder.
//
//     PostgresServer postgres(QStringLiteral("127.0.6.1"), 5439);
//     QVERIFY2(postgres.start(), qPrintable(postgres.errorString()));
//     ... postgres.url() ...
class PostgresServer {
public:
    PostgresServer(QString address, quint16 port);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Without this, the server does not sync its writes to disk (-F), which tests do not need;
    // benches that measure commits ask for the default. Before start().
    void setDurable(bool durable) { durable_ = durable; }
    // Creates the cluster (the first time) and starts the server; false with the reason in
    // errorString().
    bool start();
    bool stop();

    // postgresql://tunemark@ADDRESS:PORT/postgres
    QString url() const;
    QString errorString() const { return error_; }

    static QString binDirectory();

private:
    bool run(const QString& tool, const QStringList& arguments, int timeoutMs);

    QString address_;
    quint16 port_;
    QTemporaryDir dir_;
    bool running_ = false;
    bool durable_ = false;
    QString error_;
};

} // namespace tunemark::test
