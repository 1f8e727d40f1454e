// The request log on standard output, written by a thread of its own.
#include "log.h"

#include <QtGlobal>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace tunemark::server {
namespace {

class LogWriter final {
public:
    LogWriter() : thread_([this] { run(); }) {}
    ~LogWriter() { stop(1000); }

    void add(QByteArray line) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            if (pending_.size() + line.size() > MaxPendingLogBytes) {
                ++dropped_;
                return;
            }
            if (dropped_ > 0) {
                pending_ += "log: " + QByteArray::number(dropped_) + " lines dropped\n";
                dropped_ = 0;
            }
            pending_ += line;
        }
        wake_.notify_all();
    }

    void stop(int waitMs) {
        {
            std::unique_lock lock(mutex_);
            if (!thread_.joinable())
                return;
            wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return pending_.isEmpty() && !writing_; });
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void run() {
        for (;;) {
            QByteArray batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !pending_.isEmpty(); });
                if (stopping_)
                    return;
                batch.swap(pending_);
                writing_ = true;
            }
            write(batch);
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
            }
            wake_.notify_all();
        }
    }

    // Writes the batch, giving up on what is left when asked to stop.
    void write(QByteArrayView batch) {
#ifdef Q_OS_UNIX
        // Waiting for room and then writing no more than PIPE_BUF never blocks on a pipe, so
        // the thread keeps seeing a request to stop even while nobody reads.
        while (!batch.isEmpty()) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0) {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                continue;
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            const ssize_t n = ::write(STDOUT_FILENO, batch.data(),
                                      std::size_t(std::min<qsizetype>(batch.size(), PIPE_BUF)));
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return;
            if (n > 0)
                batch = batch.sliced(n);
        }
#else
        std::fwrite(batch.data(), 1, std::size_t(batch.size()), stdout);
        std::fflush(stdout);
#endif
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    QByteArray pending_;
    qint64 dropped_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

LogWriter& writer() {
    static LogWriter w;
    return w;
}

} // namespace

void logLine(const QString& line) {
    writer().add(line.toUtf8() + '\n');
}

void flushLog(int waitMs) {
    writer().stop(waitMs);
}

QString printable(QByteArrayView bytes, qsizetype limit) {
    QString out;
    const QByteArrayView shown = bytes.first(std::min(limit, bytes.size()));
    for (const char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126 || c == '\\')
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    if (shown.size() < bytes.size())
        out += QStringLiteral("...(%1 bytes)").arg(bytes.size());
    return out;
}

} // namespace tunemark::server
