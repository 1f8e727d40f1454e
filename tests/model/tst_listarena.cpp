#include "model/listarena.h"
#include "support/conditionskip.h"

#include <QTest>

#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace tunemark;

namespace {

#if defined(__GLIBC__)
// What the C library has handed out and not had back, from its heap and in mappings of their own.
qint64 bytesHandedOut() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}
#endif

// Fills an arena with `blocks` blocks of 2 MiB, touching every page of them.
void fill(ListArena& arena, int blocks) {
    ListBlock* block = nullptr;
    arena.allocate(1, 1, block);
    for (int i = 0; i < blocks; ++i)
        std::memset(arena.allocate(ListArena::LaterRoom, 1, block), 1, ListArena::LaterRoom);
}

} // namespace

class TestListArena : public QObject {
    Q_OBJECT

private slots:
    // A list's blocks of 2 MiB outlive it for the next list, up to a bound: a list larger than
    // what the C library keeps between passes does not come back to fresh memory every time,
    // and a long list freed leaves no more than the bound behind.
    void freedBlocksWaitForTheNextList() {
#if !defined(__GLIBC__)
        TUNEMARK_SKIP_CONDITION("the C library here does not tell what it has handed out");
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        TUNEMARK_SKIP_CONDITION("a sanitizer's allocator stands in for the C library's");
#else
        constexpr qint64 Block = qint64(ListArena::LaterRoom + ListBlock::HeaderBytes);
        constexpr int Kept = int(ListArena::SpareBlocksKept);
        const qint64 before = bytesHandedOut();
        {
            ListArena first;
            fill(first, Kept + 8);
        }
        const qint64 afterFirst = bytesHandedOut();
        // The bound, and some memory of this test's own.
        QVERIFY(afterFirst - before <= Kept * Block + 256 * 1024);
        QVERIFY(afterFirst - before >= Kept * Block);
        {
            ListArena second;
            fill(second, Kept);
            // Every block the second list took was one the first had freed.
            QVERIFY(bytesHandedOut() - afterFirst <= 256 * 1024);
        }
        // Its blocks went back among the spares, which are no more than before.
        QVERIFY(bytesHandedOut() - before <= Kept * Block + 256 * 1024);
#endif
    }

    // A block another list still shares is not handed to a new list while it is in use.
    void sharedBlockIsNotReused() {
        ListBlock* kept = nullptr;
        {
            ListArena first;
            fill(first, 2);
            char* at = first.allocate(ListArena::LaterRoom, 1, kept);
            std::memset(at, 7, 16);
            ListArena other;
            other.keep(kept);
            first.clear();
            ListArena second;
            fill(second, 8);
            ListBlock* block = nullptr;
            second.allocate(ListArena::LaterRoom, 1, block);
            QVERIFY(block != kept);
            QCOMPARE(at[15], char(7));
        }
    }
};

TUNEMARK_TEST_MAIN(QCoreApplication, TestListArena)
#include "tst_listarena.moc"
