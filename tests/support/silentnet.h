// Tests that need stations which never answer run through tests/support/silentnet.sh, which
// starts them in a network namespace of their own and names the silent range there.
#pragma once

#include "support/conditionskip.h"

#include <QByteArray>

namespace tunemark::test {

// The first two octets of an IPv4 range where no host answers ("10.77"); empty when the test
// does not run inside such a namespace.
inline QByteArray silentPrefix() {
    return qgetenv("TUNEMARK_SILENT_NET");
}

} // namespace tunemark::test

// A macro, since QSKIP must return from the test function itself.
#define TUNEMARK_SKIP_WITHOUT_SILENT_NET()                                                         \
    do {                                                                                           \
        if (tunemark::test::silentPrefix().isEmpty())                                              \
            TUNEMARK_SKIP_CONDITION(                                                               \
                "No silent address range: run through tests/support/silentnet.sh in a kernel "     \
                "that allows user and network namespaces");                                        \
    } while (false)
