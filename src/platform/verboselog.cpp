#include "platform/verboselog.h"

namespace tunemark {

Q_LOGGING_CATEGORY(verboseLog, "tunemark.verbose", QtWarningMsg)

void enableVerboseLog() {
    // The parts' own verbose logs ("tunemark.verbose.player") are silent at every level until
    // now, warnings included: they carry what libraries say while they try things out.
    QLoggingCategory::setFilterRules(QStringLiteral("tunemark.verbose.info=true\n"
                                                    "tunemark.verbose.*.info=true\n"
                                                    "tunemark.verbose.*.warning=true\n"
                                                    "tunemark.verbose.*.critical=true"));
}

} // namespace tunemark
