// What listening leaves in memory, with the C library set as the program sets it from its start:
// opening a stream leaves the heaps no larger than the stream needs, and mpv runs none of its own
// scripts. A program of its own: a heap that an earlier test had grown would have room for mpv's
// blocks, and the opening would not show.
#include "platform/memoryreuse.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "support/conditionskip.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace tunemark;
using namespace tunemark::test;

namespace {

// This program's station and list server.
const QString StationAddress = QStringLiteral("127.1.252.26");
const QString ListAddress = QStringLiteral("127.1.252.126");

// The names of this process's threads.
QStringList threadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names;
}

} // namespace

class TestPlayerMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void openingLeavesNoLargeBlockInTheHeaps();
    void noScriptOfMpvRuns();

private:
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
};

void TestPlayerMemory::initTestCase() {
    keepFreedMemoryForReuse();
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

// mpv probes a stream's format in a buffer of 10 MiB, on a thread whose heap would keep it for
// as long as the program runs; once the stream plays, freed blocks stay for reuse again.
void TestPlayerMemory::openingLeavesNoLargeBlockInTheHeaps() {
#if !defined(__GLIBC__)
    TUNEMARK_SKIP_CONDITION("the C library here has no setting for keeping freed memory");
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    TUNEMARK_SKIP_CONDITION("a sanitizer's allocator stands in for the C library's");
#else
    StationPlayer player(silentPlayerOptions());
    QSignalSpy sound(&player, &StationPlayer::soundStarted);
    const std::size_t heapsBefore = mallinfo2().arena;
    player.play(server_->name(), server_->url());
    QVERIFY(sound.wait(15000));
    QCOMPARE(player.state(), StationPlayer::State::Playing);
    const std::size_t heapsPlaying = mallinfo2().arena;
    constexpr std::size_t Allowance = 4 * 1024 * 1024;
    QVERIFY2(heapsPlaying < heapsBefore + Allowance,
             qPrintable(QStringLiteral("the heaps grew by %1 KiB while the stream opened")
                            .arg((heapsPlaying - heapsBefore) / 1024)));

    // The next refresh finds its freed blocks in the heap again.
    constexpr std::size_t Bytes = std::size_t(3) * 1024 * 1024 * sizeof(long);
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void* block = std::malloc(Bytes);
    QVERIFY(block);
    std::memset(block, 1, Bytes);
    const std::size_t mappedHolding = mallinfo2().hblkhd;
    std::free(block);
    QCOMPARE(mappedHolding, mappedBefore);
#endif
}

// Each would be a Lua state on a thread of its own, with a text renderer and its fonts.
void TestPlayerMemory::noScriptOfMpvRuns() {
    StationPlayer player(silentPlayerOptions());
    QSignalSpy sound(&player, &StationPlayer::soundStarted);
    player.play(server_->name(), server_->url());
    QVERIFY(sound.wait(15000));
    const QStringList names = threadNames();
    QVERIFY2(names.contains(QStringLiteral("mpv/mpv core")), qPrintable(names.join(", ")));
    QVERIFY2(names.filter(QStringLiteral("lua"), Qt::CaseInsensitive).isEmpty(),
             qPrintable(names.join(", ")));
}

TUNEMARK_TEST_MAIN(QCoreApplication, TestPlayerMemory)
#include "tst_playermemory.moc"
