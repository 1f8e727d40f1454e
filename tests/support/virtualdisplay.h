// An X server of the test's own, so a test of the real window neither needs nor disturbs a
// desktop.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tunemark::test {

// Xvfb on the first free display it picks itself; it ends with its owner, or with the process
// should that die first.
class VirtualDisplay {
public:
    explicit VirtualDisplay(QString screen = QStringLiteral("1280x1024x24"))
        : screen_(std::move(screen)) {
#ifdef Q_OS_LINUX
        xvfb_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    }
    ~VirtualDisplay() {
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(5000);
        }
    }
    bool start(QString& error) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            error = QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
            return false;
        }
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), screen_, QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && xvfb_.waitForReadyRead(10000))
            number += xvfb_.readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            error = QStringLiteral("Xvfb said nothing: ") +
                    QString::fromLocal8Bit(xvfb_.readAllStandardError());
            return false;
        }
        name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }
    QString name() const { return name_; }

private:
    QString screen_;
    QProcess xvfb_;
    QString name_;
};

} // namespace tunemark::test
