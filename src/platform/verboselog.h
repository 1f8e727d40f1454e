#pragma once

// Lines for the curious, in the terminal the program runs from: off unless the program is
// started with --verbose (or QT_LOGGING_RULES="tunemark.verbose.info=true").
#include <QLoggingCategory>

namespace tunemark {

Q_DECLARE_LOGGING_CATEGORY(verboseLog)

// Lets verboseLog's information lines through, and every line but debugging of the parts' own
// verbose logs ("tunemark.verbose.<part>").
void enableVerboseLog();

} // namespace tunemark
