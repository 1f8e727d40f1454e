#include "platform/memoryreuse.h"
#include "support/conditionskip.h"

#include <QTest>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace tunemark;

class TestMemoryReuse : public QObject {
    Q_OBJECT

private slots:
    // A block of many MiB comes from the heap, not a mapping of its own, and the heap keeps it
    // when it is freed: the next pass that asks for as much finds it there. Without the setting
    // glibc maps such a block (its first limit is 128 KiB) and unmaps it when freed.
    void largeFreedBlockStaysForTheNextOne() {
#if !defined(__GLIBC__)
        TUNEMARK_SKIP_CONDITION("the C library here has no setting for keeping freed memory");
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        TUNEMARK_SKIP_CONDITION("a sanitizer's allocator stands in for the C library's");
#else
        keepFreedMemoryForReuse();
        // Three quarters of the largest block kept in the heap (24 MiB on 64-bit machines):
        // larger than any block this test's start could have raised glibc's own limits to.
        constexpr std::size_t Bytes = std::size_t(3) * 1024 * 1024 * sizeof(long);
        const struct mallinfo2 before = mallinfo2();
        void* block = std::malloc(Bytes);
        QVERIFY(block);
        std::memset(block, 1, Bytes);
        const struct mallinfo2 holding = mallinfo2();
        QCOMPARE(holding.hblkhd, before.hblkhd);              // no mapping of its own
        QVERIFY(holding.uordblks >= before.uordblks + Bytes); // from the heap
        std::free(block);
        const struct mallinfo2 after = mallinfo2();
        QCOMPARE(after.arena, holding.arena); // nothing handed back
        QVERIFY(after.fordblks >= Bytes);
#endif
    }
};

TUNEMARK_TEST_MAIN(QCoreApplication, TestMemoryReuse)
#include "tst_memoryreuse.moc"
