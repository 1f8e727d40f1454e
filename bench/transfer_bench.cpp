// Speed of a file transfer between the two transfer ends over loopback (sending ahead, with
// acknowledgements) against a plain socket copy of the same bytes over loopback.

#include "platform/memoryreuse.h"
#include "transfer/dccreceiver.h"
#include "transfer/dccsender.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

using namespace tunemark;

namespace {

constexpr qint64 FileSize = 64 * 1024 * 1024;

struct Best {
    double seconds = std::numeric_limits<double>::infinity();
    void add(double s) { seconds = std::min(seconds, s); }
};
Best transferBest, socketBest;
QByteArray content;
QString sourcePath;
QString targetPath;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One whole transfer: from the listening sender to the receiver's file, final acknowledgement
// included. -1 when the file did not arrive whole.
double RunTransfer() {
    const auto start = std::chrono::steady_clock::now();
    DccSender sender;
    DccReceiver receiver;
    QSignalSpy sent(&sender, &DccSender::finished);
    if (!sender.start(sourcePath, QHostAddress::LocalHost) ||
        !receiver.start(targetPath, QHostAddress::LocalHost, sender.port(), FileSize))
        return -1;
    // The benchmark's thread has no event loop of its own; the spy runs one until the end.
    if (sent.isEmpty() && !sent.wait(120000))
        return -1;
    const double s = Seconds(start);
    if (sender.bytesAcknowledged() != FileSize || receiver.bytesReceived() != FileSize)
        return -1;
    return s;
}

// The same bytes from memory through a loopback connection, blocking sockets, one thread each
// way: what the machine can move at all.
double RunSocketCopy() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        const int out = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            qint64 done = 0;
            while (done < FileSize) {
                const ssize_t n =
                    ::send(out, content.constData() + done, size_t(FileSize - done), 0);
                if (n <= 0)
                    break;
                done += n;
            }
        }
        ::close(out);
    });
    const int in = ::accept(listener, nullptr, nullptr);
    static char buffer[256 * 1024];
    qint64 received = 0;
    for (ssize_t n; (n = ::recv(in, buffer, sizeof buffer, 0)) > 0;)
        received += n;
    writer.join();
    const double s = Seconds(start);
    ::close(in);
    ::close(listener);
    return received == FileSize ? s : -1;
}

// Transfer and baseline take turns, so a change in the machine's load hits both alike.
void BM_Transfer(benchmark::State& state) {
    for (auto _ : state) {
        const double transfer = RunTransfer();
        const double copy = RunSocketCopy();
        if (transfer < 0 || copy < 0) {
            state.SkipWithError("a transfer did not complete");
            return;
        }
        state.SetIterationTime(transfer);
        transferBest.add(transfer);
        socketBest.add(copy);
        state.counters["socket_ms"] = copy * 1000;
    }
}
BENCHMARK(BM_Transfer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    sourcePath = dir.filePath(QStringLiteral("source"));
    targetPath = dir.filePath(QStringLiteral("target"));
    content.resize(FileSize);
    QRandomGenerator random(1);
    random.fillRange(reinterpret_cast<quint32*>(content.data()), FileSize / 4);
    QFile file(sourcePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != FileSize) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sourcePath));
        return 1;
    }
    file.close();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("transfer/raw TCP at 64 MiB: %.2f\n", transferBest.seconds / socketBest.seconds);
    return 0;
}
