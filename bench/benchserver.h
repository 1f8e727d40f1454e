#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// tunemark-server for a benchmark: a generated catalogue of any size, served on loopback
// addresses of the benchmark's choosing. Stops the server when destroyed.
class BenchServer {
public:
    // With a silent prefix ("10.77"), every station's address becomes <prefix>.<c>.<d> of its
    // loopback address 127.<b>.<c>.<d>, so the stations live where nothing answers. Extra
    // arguments go to tunemark-server as they are (for example another banner folder).
    BenchServer(int stations, QStringList listenAddresses, QByteArray silentPrefix = {},
                QStringList extraArguments = {});
    ~BenchServer();
    bool start();
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    int stations_;
    QStringList addresses_;
    QByteArray silentPrefix_;
    QStringList extra_;
    QProcess process_;
    QString error_;
};

// Points the settings at a temporary folder with both list servers set, for the lifetime of
// the object.
class BenchSettings {
public:
    BenchSettings(const QString& listServer1, const QString& listServer2);
    QString dataFolder() const { return dir_.filePath(QStringLiteral("data")); }

private:
    QTemporaryDir dir_;
};
