// Peers of the desktop side for the player's tests: a session bus and an X display of the
// test's own, so the tests neither need nor disturb a desktop.
#pragma once

#include "support/virtualdisplay.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tunemark::test {

// A dbus-daemon of the test's own, so the test neither needs nor disturbs a desktop's bus.
class PrivateBus {
public:
    PrivateBus() {
#ifdef Q_OS_LINUX
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    }
    ~PrivateBus() {
        // A name stays taken by its connection until it is let go, even after the bus is gone.
        for (const QString& name : std::as_const(names_))
            QDBusConnection::disconnectFromBus(name);
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(3000);
        }
    }
    bool start(QString& error) {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            error = QStringLiteral("dbus-daemon is not installed (scripts/setup installs it)");
            return false;
        }
        process_.start(QStringLiteral("dbus-daemon"),
                       {"--session", "--nofork", "--nopidfile", "--print-address=1",
                        "--address=unix:dir=" + dir_.path()});
        // The address is its first line.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000)) {
                error = QStringLiteral("dbus-daemon said nothing: ") +
                        QString::fromLocal8Bit(process_.readAllStandardError());
                return false;
            }
        }
        address_ = QString::fromLatin1(process_.readLine().trimmed());
        return !address_.isEmpty();
    }
    QString address() const {
        return address_;
    }
    // A connection of our own to the bus, under its own name.
    QDBusConnection connect(const QString& name) {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString address_;
    QStringList names_;
};

} // namespace tunemark::test
