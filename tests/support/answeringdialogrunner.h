#pragma once

#include "platform/dialogrunner.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

namespace tunemark::test {

// Stands in for modal dialogs while it lives: records each dialog by object name, shows it
// without blocking, lets the test act on it (fill fields, click buttons) and then, if it is
// still open, answers with the next queued result (Rejected when none is queued).
class AnsweringDialogRunner final : public DialogRunner {
public:
    AnsweringDialogRunner() { installDialogRunner(this); }
    ~AnsweringDialogRunner() override { installDialogRunner(nullptr); }
    AnsweringDialogRunner(const AnsweringDialogRunner&) = delete;
    AnsweringDialogRunner& operator=(const AnsweringDialogRunner&) = delete;

    int run(QDialog& dialog) override {
        shown.append(dialog.objectName());
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (onShow)
            onShow(dialog);
        if (dialog.isVisible()) {
            const int answer = answers.isEmpty() ? int(QDialog::Rejected) : answers.takeFirst();
            if (answer == QDialog::Accepted)
                dialog.accept();
            else
                dialog.reject();
        }
        return dialog.result();
    }

    std::function<void(QDialog&)> onShow;
    QList<int> answers;
    QStringList shown;
};

} // namespace tunemark::test
