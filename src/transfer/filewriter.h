// An arriving file, written on a thread of its own so that a slow disk holds up neither the
// window nor the connection; how far the file got comes back on the owner's thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tunemark {

class FileWriter final : public QObject {
    Q_OBJECT
public:
    explicit FileWriter(QObject* parent = nullptr);
    // Waits for a write under way; bytes still waiting are dropped, what was written stays.
    ~FileWriter() override;

    // Creates the file at once, on the caller's thread. A file already at the path is replaced
    // by a new one, so another name of the old file, or what a link at the path pointed to,
    // keeps what it held. False, with errorString(), when the file cannot be created.
    bool open(const QString& path);
    QString errorString() const { return error_; }

    // Appends the bytes to the file; written() follows once they are in it.
    void write(QByteArray bytes);

signals:
    // The bytes the file holds, each write's bytes whole.
    void written(qint64 total);
    // A write failed (a full disk): nothing more is written, and total is what the file holds
    // of whole writes.
    void failed(const QString& reason, qint64 total);

private:
    Q_INVOKABLE void report();
    void run(int oldFile);

    QString error_;
    QFile file_; // written on the thread only, once it runs
    std::thread thread_;
    // What the two threads share, under the mutex.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> waiting_;
    qint64 total_ = 0;
    QString failure_;
    bool stop_ = false;
    bool reportPosted_ = false;
};

} // namespace tunemark
