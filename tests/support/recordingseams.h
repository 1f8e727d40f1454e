#pragma once

#include "platform/seams.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>

namespace tunemark::test {

struct ShownMessage {
    MessageKind kind;
    QString caption;
    QString text;
};

// Records every message and answers questions and file choices from queued answers.
class RecordingUserInterface final : public UserInterface {
public:
    void showMessage(MessageKind kind, const QString& caption, const QString& text) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    QString chooseOpenFile(const QString& caption, const QString& directory) override;
    QString chooseSaveFile(const QString& caption, const QString& suggestedPath) override;
    QString chooseFolder(const QString& title, const QString& directory) override;

    QList<ShownMessage> messages;
    // Runs for every message as it is shown, so a test can tell what was going on then.
    std::function<void(const ShownMessage&)> onMessage;
    QStringList questions;
    QList<bool> yesNoAnswers; // taken from the front; No when empty
    QStringList fileAnswers;  // taken from the front; cancelled when empty
    // What each open or save dialog proposed (its folder or suggested path), in order.
    QStringList fileProposals;
    // Runs while each message or question is open, as a modal dialog runs an event loop of
    // its own (e.g. QTest::qWait).
    std::function<void()> whileOpen;
    int openDialogs = 0;
    int mostOpenDialogs = 0; // the most messages and questions open at one time
};

struct StartedProgram {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

// Records what would be opened or started; by default reports success without doing anything.
class RecordingSystemServices final : public SystemServices {
public:
    bool openUrl(const QString& url) override;
    bool openFile(const QString& path) override;
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory, int& errorCode) override;

    QStringList openedUrls;
    QStringList openedFiles;
    QList<StartedProgram> started;
    bool openSucceeds = true;     // for web addresses
    bool openFileSucceeds = true; // for files
    // When not 0, every start fails with this errno-style code (after being recorded).
    int startError = 0;
    // When set, programs really start (through the real services) after being recorded.
    bool reallyStart = false;
};

// The monotonic clock shifted by an offset, so tests can place "now" near the 2^32 wrap while
// time still passes.
class OffsetTicks final : public TickSource {
public:
    explicit OffsetTicks(std::uint32_t startAt);
    std::uint32_t now() override;

private:
    std::uint32_t offset_;
};

// A clock that moves only when the test moves it; installs itself for its lifetime.
class SettableTicks final : public TickSource {
public:
    explicit SettableTicks(std::uint32_t startAt = 0) : now_(startAt) { installTickSource(this); }
    ~SettableTicks() override { installTickSource(nullptr); }
    SettableTicks(const SettableTicks&) = delete;
    SettableTicks& operator=(const SettableTicks&) = delete;
    std::uint32_t now() override { return now_; }
    void advance(std::uint32_t ms) { now_ += ms; }

private:
    std::atomic<std::uint32_t> now_;
};

// Installs recording seams for the lifetime of the object.
class ScopedSeams {
public:
    ScopedSeams();
    ~ScopedSeams();
    ScopedSeams(const ScopedSeams&) = delete;
    ScopedSeams& operator=(const ScopedSeams&) = delete;

    RecordingUserInterface ui;
    RecordingSystemServices services;
};

// Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME at a fresh temporary folder for the
// lifetime of the object.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    QString path() const { return dir_.path(); }
    QString settingsFile() const;

private:
    QTemporaryDir dir_;
    QByteArray oldConfig_;
    QByteArray oldData_;
    QByteArray oldCache_;
};

} // namespace tunemark::test
