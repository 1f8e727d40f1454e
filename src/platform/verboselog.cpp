/*
 * Keeps verboseLog at warnings and above until a filter rule admits its information lines.
 */
#include "platform/verboselog.h"

namespace tunemark {

Q_LOGGING_CATEGORY(verboseLog, "tunemark.verbose", QtWarningMsg)

void enableVerboseLog() {
    QLoggingCategory::setFilterRules(QStringLiteral("tunemark.verbose.info=true"));
}

} // namespace tunemark
