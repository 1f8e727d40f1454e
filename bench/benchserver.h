#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// tunemark-server for a benchmark: a generated catalogue of any size, served on loopback
// addresses of the benchmark's choosing. Stops the server when destroyed.
class BenchServer {
public:
    // Extra arguments go to tunemark-server as they are (for example another banner folder).
    BenchServer(int stations, QStringList listenAddresses, QStringList extraArguments = {});
    ~BenchServer();
    bool start();
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    int stations_;
    QStringList addresses_;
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
