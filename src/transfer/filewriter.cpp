#include "transfer/filewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunemark {

FileWriter::FileWriter(QObject* parent) : QObject(parent) {}

FileWriter::~FileWriter() {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        waiting_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

bool FileWriter::open(const QString& path) {
    if (thread_.joinable())
        return false;
    // A file already there gives way to a new one rather than being cut to nothing in place,
    // which is also the quicker way: cutting a large file waits for its pages still being
    // written out, and ext4 then flushes the file rewritten in place as it closes. While a
    // descriptor holds the old file, its name goes at once; the file itself, which takes
    // milliseconds a hundred megabytes to let go, goes when the writer's thread closes that
    // descriptor. Only a file or a link is removed: a device or a named pipe at the path
    // (/dev/null, a pipe into another program) is written as it stands, as is a file that
    // cannot be removed, which is cut.
    int old = -1;
    struct stat there {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &there) == 0 &&
        (S_ISREG(there.st_mode) || S_ISLNK(there.st_mode))) {
#ifdef O_PATH
        old = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
        QFile::remove(path);
    }
    file_.setFileName(path);
    // Unbuffered, so a full disk shows in the result of the write that hit it rather than in a
    // later flush, after the bytes were already counted.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error_ = file_.errorString();
        if (old >= 0)
            ::close(old);
        return false;
    }
    thread_ = std::thread([this, old] { run(old); });
    return true;
}

void FileWriter::write(QByteArray bytes) {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(bytes));
    }
    wake_.notify_one();
}

void FileWriter::run(int oldFile) {
    if (oldFile >= 0)
        ::close(oldFile);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_)
            break;
        const QByteArray bytes = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        const bool whole = file_.write(bytes) == bytes.size();
        const QString reason = whole ? QString() : file_.errorString();
        lock.lock();
        if (whole) {
            total_ += bytes.size();
        } else {
            failure_ = reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
            stop_ = true;
        }
        // One call waits in the owner's loop at most; it reads the newest figures.
        if (!std::exchange(reportPosted_, true))
            QMetaObject::invokeMethod(this, "report", Qt::QueuedConnection);
    }
    lock.unlock();
    file_.close();
}

void FileWriter::report() {
    qint64 total = 0;
    QString failure;
    {
        const std::lock_guard lock(mutex_);
        reportPosted_ = false;
        total = total_;
        failure = failure_;
    }
    if (failure.isEmpty())
        emit written(total);
    else
        emit failed(failure, total);
}

} // namespace tunemark
