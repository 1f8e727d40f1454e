#include "platform/memoryreuse.h"
#include "support/conditionskip.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace tunemark;

namespace {

// Three quarters of the largest block kept in the heap (24 MiB on 64-bit machines): larger than
// any block this test's start could have raised glibc's own limits to.
constexpr std::size_t LargeBytes = std::size_t(3) * 1024 * 1024 * sizeof(long);

#if defined(__GLIBC__)
// Bytes of the blocks that have mappings of their own while a large block is held: what
// mallinfo2 counts as mapped, for blocks of every thread.
std::size_t mappedWhileHolding(bool onAnotherThread) {
    std::size_t mapped = 0;
    const auto hold = [&mapped] {
        void* block = std::malloc(LargeBytes);
        if (!block)
            return;
        std::memset(block, 1, LargeBytes);
        mapped = mallinfo2().hblkhd;
        std::free(block);
    };
    if (onAnotherThread)
        std::thread(hold).join();
    else
        hold();
    return mapped;
}
#endif

} // namespace

class TestMemoryReuse : public QObject {
    Q_OBJECT

private slots:
    void largeBlocksAreMappedWhileAsked_data() {
        QTest::addColumn<bool>("onAnotherThread");
        QTest::newRow("this thread") << false;
        // A library's thread has a heap of its own, which would keep the block as long as the
        // program runs.
        QTest::newRow("another thread") << true;
    }

    // While a scope asks for it, a large block the heap has no room for is a mapping of its
    // own, handed back when it is freed; overlapping scopes keep it so until the last ends, and
    // then the heap keeps freed blocks again for the next refresh. First of the tests, and the
    // scopes before the block the heap keeps: a heap with room gives the block from there.
    void largeBlocksAreMappedWhileAsked() {
#if !defined(__GLIBC__)
        TUNEMARK_SKIP_CONDITION("the C library here has no setting for keeping freed memory");
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        TUNEMARK_SKIP_CONDITION("a sanitizer's allocator stands in for the C library's");
#else
        QFETCH(bool, onAnotherThread);
        keepFreedMemoryForReuse();
        const std::size_t mappedBefore = mallinfo2().hblkhd;

        std::optional<LargeBlocksMapped> outer(std::in_place);
        QVERIFY(mappedWhileHolding(onAnotherThread) >= mappedBefore + LargeBytes);
        QCOMPARE(mallinfo2().hblkhd, mappedBefore); // unmapped when freed
        {
            const LargeBlocksMapped inner;
            QVERIFY(mappedWhileHolding(onAnotherThread) >= mappedBefore + LargeBytes);
        }
        QVERIFY(mappedWhileHolding(onAnotherThread) >= mappedBefore + LargeBytes);
        outer.reset();
        QCOMPARE(mappedWhileHolding(onAnotherThread), mappedBefore);
#endif
    }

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
        const struct mallinfo2 before = mallinfo2();
        void* block = std::malloc(LargeBytes);
        QVERIFY(block);
        std::memset(block, 1, LargeBytes);
        const struct mallinfo2 holding = mallinfo2();
        QCOMPARE(holding.hblkhd, before.hblkhd);                   // no mapping of its own
        QVERIFY(holding.uordblks >= before.uordblks + LargeBytes); // from the heap
        std::free(block);
        const struct mallinfo2 after = mallinfo2();
        QCOMPARE(after.arena, holding.arena); // nothing handed back
        QVERIFY(after.fordblks >= LargeBytes);
#endif
    }
};

TUNEMARK_TEST_MAIN(QCoreApplication, TestMemoryReuse)
#include "tst_memoryreuse.moc"
