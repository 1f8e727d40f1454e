#pragma once

class QDialog;

namespace tunemark {

// Every place where the program shows a dialog modally goes through this, so tests can record
// the dialog and answer it instead of waiting on a person.
class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    // Shows the dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int run(QDialog& dialog) = 0;
};

// The process-wide runner; by default QDialog::exec(). Installing does not take ownership;
// nullptr restores the default.
// Answers every dialog with Cancel at once: for tools that render or measure the window where
// nobody is there to answer, such as the configuration dialog of a first start.
class CancellingDialogRunner final : public DialogRunner {
public:
    int run(QDialog&) override { return 0; }
};

DialogRunner& dialogRunner();
void installDialogRunner(DialogRunner* runner);

inline int runModal(QDialog& dialog) {
    return dialogRunner().run(dialog);
}

} // namespace tunemark
