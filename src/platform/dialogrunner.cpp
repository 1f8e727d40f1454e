/*
 * Keeps the process-wide pointer that decides which runner answers modal dialogs.
 */
#include "platform/dialogrunner.h"

#include <QDialog>

namespace tunemark {
namespace {

class ExecRunner final : public DialogRunner {
public:
    int run(QDialog& dialog) override { return dialog.exec(); }
};

ExecRunner execRunner;
DialogRunner* installed = nullptr;

} // namespace

DialogRunner& dialogRunner() {
    return installed ? *installed : execRunner;
}

// Only the pointer is kept, so the runner must outlive its installation.
void installDialogRunner(DialogRunner* runner) {
    installed = runner;
}

} // namespace tunemark
