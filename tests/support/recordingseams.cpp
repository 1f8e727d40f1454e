/*
 * Stands in for the user interface, system services and clock, so that tests can see what the
 * program asked for and decide the answers. Calls are written to public lists, and replies come
 * from queues or flags the test sets beforehand. ScopedSeams installs the two recorders and takes
 * them out again, while TemporaryHome redirects the XDG folders through the environment.
 */
#include "support/recordingseams.h"

#include <QProcess>

#include <algorithm>

namespace tunemark::test {

namespace {

// Counts the dialog as open while `whileOpen` runs.
void holdOpen(RecordingUserInterface& ui) {
    // Dialogs can nest: if whileOpen causes a second message, openDialogs goes from 1 to 2,
    // mostOpenDialogs becomes 2, and both calls count back down to 0.
    ++ui.openDialogs;
    ui.mostOpenDialogs = std::max(ui.mostOpenDialogs, ui.openDialogs);
    if (ui.whileOpen)
        ui.whileOpen();
    --ui.openDialogs;
}

} // namespace

void RecordingUserInterface::showMessage(MessageKind kind, const QString& caption,
                                         const QString& text) {
    // Recorded before either callback runs, so both already find this message in the list.
    // onMessage runs before the message is counted as open.
    messages.append({kind, caption, text});
    if (onMessage)
        onMessage(messages.last());
    holdOpen(*this);
}

bool RecordingUserInterface::askYesNo(const QString&, const QString& text) {
    questions.append(text);
    holdOpen(*this);
    // Taken after whileOpen has run, so an answer queued there still counts, and a question nested
    // inside takes its answer first.
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
}

QString RecordingUserInterface::chooseOpenFile(const QString&, const QString& directory) {
    fileProposals.append(directory);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString RecordingUserInterface::chooseSaveFile(const QString&, const QString& suggestedPath) {
    fileProposals.append(suggestedPath);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

// Shares fileAnswers with the two file dialogs, so answers must be queued in the order the dialogs
// appear; the proposed folder is not recorded.
QString RecordingUserInterface::chooseFolder(const QString&, const QString&) {
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

bool RecordingSystemServices::openUrl(const QString& url) {
    openedUrls.append(url);
    return openSucceeds;
}

bool RecordingSystemServices::openFile(const QString& path) {
    openedFiles.append(path);
    return openFileSucceeds;
}

bool RecordingSystemServices::startDetached(const QString& program, const QStringList& arguments,
                                            const QString& workingDirectory, int& errorCode) {
    started.append({program, arguments, workingDirectory});
    if (startError != 0) {
        errorCode = startError;
        return false;
    }
    if (!reallyStart)
        return true;
    // Taking this recorder out makes systemServices() give the real services; otherwise the call
    // below would come back here without end.
    installSystemServices(nullptr);
    const bool ok = systemServices().startDetached(program, arguments, workingDirectory, errorCode);
    installSystemServices(this);
    return ok;
}

// Unsigned arithmetic wraps, so any start value works. With startAt 4294967000 and the clock at
// 5000, the offset is 4294962000; 400 ms later now() gives 104, just past the wrap.
OffsetTicks::OffsetTicks(std::uint32_t startAt) : offset_(startAt - monotonicMilliseconds()) {}

std::uint32_t OffsetTicks::now() {
    return monotonicMilliseconds() + offset_;
}

ScopedSeams::ScopedSeams() {
    installUserInterface(&ui);
    installSystemServices(&services);
}

ScopedSeams::~ScopedSeams() {
    // Resets to no installed seam rather than to an earlier one, so the end of an inner
    // ScopedSeams also ends the recording of an outer one.
    installUserInterface(nullptr);
    installSystemServices(nullptr);
}

// The old values are read in the initializer list, before the body overwrites them.
TemporaryHome::TemporaryHome()
    : oldConfig_(qgetenv("XDG_CONFIG_HOME")), oldData_(qgetenv("XDG_DATA_HOME")),
      oldCache_(qgetenv("XDG_CACHE_HOME")) {
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (dir_.path() + QStringLiteral("/cache")).toLocal8Bit());
}

TemporaryHome::~TemporaryHome() {
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("XDG_CACHE_HOME", oldCache_);
}

QString TemporaryHome::settingsFile() const {
    return dir_.path() + QStringLiteral("/config/tunemark/settings");
}

} // namespace tunemark::test
