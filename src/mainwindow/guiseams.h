#pragma once

#include "platform/seams.h"

class QWidget;

namespace tunemark {

// Message boxes and file dialogs for the running program.
class WidgetUserInterface final : public UserInterface {
public:
    void showMessage(MessageKind kind, const QString& caption, const QString& text) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    QString chooseOpenFile(const QString& caption, const QString& directory) override;
    QString chooseSaveFile(const QString& caption, const QString& suggestedPath) override;
    QString chooseFolder(const QString& title, const QString& directory) override;

private:
    static QWidget* owner();
};

// The desktop's browser for web addresses and its openers for files; programs start as in the
// core.
class DesktopServices final : public SystemServices {
public:
    bool openUrl(const QString& url) override;
    bool openFile(const QString& path) override;
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory, int& errorCode) override;
};

} // namespace tunemark
