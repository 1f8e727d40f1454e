/*
 * Answers the program's requests for messages, questions, file choices and opening things with Qt
 * dialogs and the desktop's own handlers. The dialogs are modal, so a caller waits until the user
 * has answered, and a cancelled choice comes back as an empty string.
 */
#include "mainwindow/guiseams.h"

#include "platform/folderpicker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace tunemark {

// Looked up for each dialog, so it opens over the window in use, even if that is itself a dialog.
// It is null when no window of the program is active, and the dialog then has no parent.
QWidget* WidgetUserInterface::owner() {
    return QApplication::activeWindow();
}

void WidgetUserInterface::showMessage(MessageKind kind, const QString& caption,
                                      const QString& text) {
    const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner());
    // Messages carry text from servers and files; markup in it must show as typed, never as a
    // link or a layout.
    box.setTextFormat(Qt::PlainText);
    // Addresses and paths in a message can be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

bool WidgetUserInterface::askYesNo(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner());
    // Enter on an untouched box means No, and any result but Yes counts as a refusal.
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString WidgetUserInterface::chooseOpenFile(const QString& caption, const QString& directory) {
    return QFileDialog::getOpenFileName(owner(), caption, directory);
}

QString WidgetUserInterface::chooseSaveFile(const QString& caption, const QString& suggestedPath) {
    return QFileDialog::getSaveFileName(owner(), caption, suggestedPath);
}

QString WidgetUserInterface::chooseFolder(const QString& title, const QString& directory) {
    FolderPicker picker(owner());
    picker.setTitle(title);
    picker.setDirectory(directory);
    return picker.browse() ? picker.directory() : QString();
}

bool DesktopServices::openUrl(const QString& url) {
    // Tolerant parsing accepts an address with small mistakes, such as an unescaped space.
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

bool DesktopServices::openFile(const QString& path) {
    // fromLocalFile keeps characters like # and % as part of the file name; parsed as an address,
    // a # would cut the path short.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopServices::startDetached(const QString& program, const QStringList& arguments,
                                    const QString& workingDirectory, int& errorCode) {
    return startProgramDetached(program, arguments, workingDirectory, errorCode);
}

} // namespace tunemark
