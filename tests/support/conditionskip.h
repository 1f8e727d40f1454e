// A test that cannot run here for a reason scripts/setup cannot mend (the kernel refuses a
// namespace, root ignores file modes) must say "skipped" in ctest, not "passed". QSKIP alone
// ends a test function as passed, so such skips also mark the program, and its main() turns a
// run without failures into the exit code ctest counts as a skip (SKIP_RETURN_CODE, set for
// every test by tunemark_add_test). A tool that scripts/setup installs is never such a
// condition: its absence is a failure (QFAIL).
#pragma once

#include <QTest>

namespace tunemark::test {

inline constexpr int SkipExitCode = 77;

inline bool& conditionMissing() {
    static bool missing = false;
    return missing;
}

// What QTEST_MAIN and its variants do, with the skip mark turned into the exit code.
template <typename Application, typename Test> int runTests(int argc, char* argv[]) {
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Test test;
    const int failures = QTest::qExec(&test, argc, argv);
    return failures == 0 && conditionMissing() ? SkipExitCode : failures;
}

} // namespace tunemark::test

// A macro, since QSKIP must return from the test function itself.
#define TUNEMARK_SKIP_CONDITION(reason)                                                            \
    do {                                                                                           \
        tunemark::test::conditionMissing() = true;                                                 \
        QSKIP(reason);                                                                             \
    } while (false)

// In place of QTEST_MAIN (Application = QApplication), QTEST_GUILESS_MAIN (QCoreApplication).
#define TUNEMARK_TEST_MAIN(Application, Test)                                                      \
    int main(int argc, char* argv[]) {                                                             \
        return tunemark::test::runTests<Application, Test>(argc, argv);                            \
    }
