// Where the file dialogs of direct transfers open.
#pragma once

#include <QString>

namespace tunemark {

// The folder the person last sent a file from or saved one to, while it exists; before that
// (or once it is gone) the download folder, and the home folder where there is none.
QString transferFolder();
// Remembers the folder of a file the person chose to send or to save.
void rememberTransferFolder(const QString& chosenFile);

} // namespace tunemark
