/*
 * Keeps one pointer for each of four process-wide interfaces, aimed at a built-in default until an
 * install function replaces it. The accessors follow the pointer on each call, so code that asks
 * anew sees an installed object at once, while a reference kept from earlier still names the old
 * one. Null turns into the default at installation, so the accessors need no check. The default
 * services start programs through startProgramDetached(), which checks paths before QProcess
 * tries.
 */
#include "platform/seams.h"
#include "platform/verboselog.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <ctime>

namespace tunemark {
namespace {

// Answers at once without waiting for anyone; the empty paths read as a cancelled choice.
class LoggingUserInterface final : public UserInterface {
public:
    void showMessage(MessageKind, const QString& caption, const QString& text) override {
        qWarning().noquote() << caption + ":" << text;
    }
    bool askYesNo(const QString& caption, const QString& text) override {
        qWarning().noquote() << caption + ":" << text << "(answered No)";
        return false;
    }
    QString chooseOpenFile(const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

// Without a desktop (the core alone, the companion server) there is no browser to hand to.
class ProcessOnlyServices final : public SystemServices {
public:
    bool openUrl(const QString& url) override {
        qWarning().noquote() << "No desktop to open" << url;
        return false;
    }
    bool openFile(const QString& path) override {
        qWarning().noquote() << "No desktop to open" << path;
        return false;
    }
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory, int& errorCode) override {
        return startProgramDetached(program, arguments, workingDirectory, errorCode);
    }
};

class MonotonicTicks final : public TickSource {
public:
    std::uint32_t now() override { return monotonicMilliseconds(); }
};

class SystemWallClock final : public WallClock {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
};

LoggingUserInterface defaultUi;
ProcessOnlyServices defaultServices;
MonotonicTicks defaultTicks;
UserInterface* currentUi = &defaultUi;
SystemServices* currentServices = &defaultServices;
TickSource* currentTicks = &defaultTicks;
SystemWallClock defaultWallClock;
WallClock* currentWallClock = &defaultWallClock;

} // namespace

bool startProgramDetached(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory, int& errorCode) {
    // QProcess does not report why a start failed; look first so the code means something.
    const QFileInfo info(program);
    // Only an absolute path can be checked here; a bare program name is left to the search that
    // QProcess does when it starts.
    if (info.isAbsolute() && !info.exists()) {
        errorCode = ENOENT;
        return false;
    }
    // Directories usually carry the execute permission too, so being a regular file is tested as
    // well.
    if (info.isAbsolute() && (!info.isFile() || !info.isExecutable())) {
        errorCode = EACCES;
        return false;
    }
    if (!workingDirectory.isEmpty() && !QFileInfo(workingDirectory).isDir()) {
        errorCode = ENOENT;
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    // A player handed a station tells the terminal of every library it tries (video drivers,
    // sound servers); what it says is for --verbose, as the built-in player's messages are.
    if (!verboseLog().isInfoEnabled()) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    // Cleared so that a number left by an earlier call is not taken for the reason. If it is still
    // 0 after a failed start, ENOENT stands in, so a failure does not report 0.
    errno = 0;
    if (process.startDetached())
        return true;
    errorCode = errno != 0 ? errno : ENOENT;
    return false;
}

std::uint32_t monotonicMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and cut afterwards: 4294967296 ms, about 49.7 days, becomes 0.
    // Unsigned differences survive this: from 4294967290 to 4 is 10 ms.
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

UserInterface& userInterface() {
    return *currentUi;
}
SystemServices& systemServices() {
    return *currentServices;
}
TickSource& tickSource() {
    return *currentTicks;
}
// The object stays the caller's and must live until another one, or null, is installed in its
// place.
void installUserInterface(UserInterface* ui) {
    currentUi = ui ? ui : &defaultUi;
}
void installSystemServices(SystemServices* s) {
    currentServices = s ? s : &defaultServices;
}
void installTickSource(TickSource* t) {
    currentTicks = t ? t : &defaultTicks;
}
WallClock& wallClock() {
    return *currentWallClock;
}
void installWallClock(WallClock* clock) {
    currentWallClock = clock ? clock : &defaultWallClock;
}

} // namespace tunemark
