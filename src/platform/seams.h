#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// Everything that reaches the person or the operating system goes through these interfaces, so
// tests can record and answer instead of showing dialogs or starting programs.
namespace tunemark {

enum class MessageKind { Error, Warning, Information };

class UserInterface {
public:
    virtual ~UserInterface() = default;
    virtual void showMessage(MessageKind kind, const QString& caption, const QString& text) = 0;
    // Yes/No question; false means No.
    virtual bool askYesNo(const QString& caption, const QString& text) = 0;
    // Empty result: the person cancelled.
    virtual QString chooseOpenFile(const QString& caption, const QString& directory) = 0;
    virtual QString chooseSaveFile(const QString& caption, const QString& suggestedPath) = 0;
    virtual QString chooseFolder(const QString& title, const QString& directory) = 0;
};

class SystemServices {
public:
    virtual ~SystemServices() = default;
    virtual bool openUrl(const QString& url) = 0;
    // Hands a local file to the program the desktop opens its type with; false when there is
    // no desktop or it refused.
    virtual bool openFile(const QString& path) = 0;
    // Starts without a shell; on failure errorCode holds an errno-style number.
    virtual bool startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory, int& errorCode) = 0;
};

class TickSource {
public:
    virtual ~TickSource() = default;
    // Milliseconds, wrapping at 2^32; compare only as unsigned differences.
    virtual std::uint32_t now() = 0;
};

class WallClock {
public:
    virtual ~WallClock() = default;
    // The time of day and the date, in the local time zone: for what happens at a time the
    // person chose (the alarm), not for measuring how long something took.
    virtual QDateTime now() = 0;
};

// The process-wide implementations. Until something is installed, messages go to the log,
// questions answer No, web addresses and files to open are only logged (the desktop's opener
// lives in the GUI layer), programs start for real, ticks are the monotonic clock and the wall
// clock is the system's. Installing
// does not take ownership; pass nullptr to restore the default.
UserInterface& userInterface();
SystemServices& systemServices();
TickSource& tickSource();
WallClock& wallClock();
void installUserInterface(UserInterface* ui);
void installSystemServices(SystemServices* services);
void installTickSource(TickSource* ticks);
void installWallClock(WallClock* clock);

// Starts a program without a shell, as the default services do; on failure errorCode holds an
// errno-style number. What the program writes to its output reaches the terminal only with
// --verbose.
bool startProgramDetached(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory, int& errorCode);

// The monotonic clock in milliseconds, cut to 32 bits.
std::uint32_t monotonicMilliseconds();

inline std::uint32_t tickNow() {
    return tickSource().now();
}
inline std::uint32_t ticksSince(std::uint32_t start) {
    return tickNow() - start;
}
inline QDateTime wallNow() {
    return wallClock().now();
}

} // namespace tunemark
