/*
 * Checks, decodes and shrinks picture bytes, and keeps the results as PNG files in one folder.
 * decodeLogo does the decoding; a worker object that lives on its own thread does the file work.
 * Each public call posts a job to that worker, which runs jobs one at a time in the order posted,
 * and load and store post their result back so the signals are emitted on the owner's thread. A
 * picture and its failure marker share a file name derived from the address, and file modification
 * times decide when either has expired.
 */
#include "logos/logodecoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <algorithm>

namespace tunemark {
namespace {

bool allowedFormat(const QByteArray& format) {
    static const QByteArray formats[] = {"png", "jpeg", "jpg", "gif", "bmp", "ico", "cur", "webp"};
    return std::find(std::begin(formats), std::end(formats), format.toLower()) != std::end(formats);
}

// The qint64 cast keeps the product from overflowing int. With the default limits a 2048 x 2048
// picture needs 16 MiB at four bytes a pixel, so it passes both tests.
bool withinLimits(QSize size, const LogoLimits& limits) {
    return size.isValid() && !size.isEmpty() && size.width() <= limits.maxSide &&
           size.height() <= limits.maxSide &&
           qint64(size.width()) * size.height() * 4 <= limits.maxDecoderBytes;
}

// Qt's GIF reader paints the first frame onto a canvas of the logical screen's size, which the
// header gives and the frame's own size does not show.
QSize gifScreen(const QByteArray& bytes) {
    // The invalid size returned here is (-1, -1), which expandedTo() in decodeLogo replaces with
    // the frame's size.
    if (bytes.size() < 10)
        return {};
    // Without the unsigned cast a byte of 0x80 or more could turn negative and spoil the whole
    // number.
    const auto byte = [&bytes](int i) { return int(static_cast<unsigned char>(bytes[i])); };
    // Both numbers are stored low byte first: 0x40 0x01 gives 0x0140, a width of 320.
    return QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
}

} // namespace

std::optional<QImage> decodeLogo(const QByteArray& bytes, const LogoLimits& limits) {
    if (bytes.isEmpty() || bytes.size() > limits.maxBytes)
        return std::nullopt;
    const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The content decides the format, so the reader does not depend on a name or a declared type.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || !allowedFormat(reader.format()))
        return std::nullopt;
    // The size is asked for before read(), so an oversized picture is turned away before its
    // pixels are decoded. A format that cannot tell its size gives an invalid one and is refused
    // too.
    const QSize size = reader.size();
    if (!withinLimits(size, limits))
        return std::nullopt;
    // A 10 x 10 frame on a 60000 x 60000 screen passes the test above, so the larger value of each
    // side is tested here.
    if (reader.format() == "gif" && !withinLimits(gifScreen(bytes).expandedTo(size), limits))
        return std::nullopt;
    // scaled() also enlarges: 800 x 400 becomes 96 x 48, but so does 40 x 20. The width comparison
    // below keeps small pictures at their own size.
    const QSize kept = size.scaled(QSize(limits.keptSide, limits.keptSide), Qt::KeepAspectRatio);
    // JPEG decodes straight at the smaller size, which also makes it quicker.
    if (reader.supportsOption(QImageIOHandler::ScaledSize) && kept.width() < size.width())
        reader.setScaledSize(kept);
    QImage image = reader.read();
    if (image.isNull() || clock.elapsed() > limits.timeLimitMs)
        return std::nullopt;
    // Needed for formats whose reader cannot scale while decoding; a picture already within the
    // square is left alone.
    if (image.width() > limits.keptSide || image.height() > limits.keptSide)
        image = image.scaled(QSize(limits.keptSide, limits.keptSide), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

namespace {

// Lives on the decoder's thread; every file of the folder is read and written here only.
class LogoWorker final : public QObject {
public:
    LogoWorker(LogoDecoder::Folder folder, LogoLimits limits)
        : folder_(std::move(folder)), limits_(limits) {}

    // Nothing returned with failedRecently false means the picture has to be fetched: there is no
    // file, it is too old, or it cannot be opened or decoded.
    std::optional<QImage> load(const QString& file, bool& failedRecently) {
        failedRecently = false;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QFileInfo failure(failureFile(file));
        if (failure.exists()) {
            // The marker's modification time is the time of the failure. With the default of one
            // hour, a marker 59 minutes old still blocks the address; one 61 minutes old is
            // removed and the picture file is tried.
            if (now - failure.lastModified().toMSecsSinceEpoch() < folder_.retryAfterMs) {
                failedRecently = true;
                return std::nullopt;
            }
            QFile::remove(failure.filePath());
        }
        const QFileInfo info(file);
        if (!info.exists())
            return std::nullopt;
        // Age counts from when the file was written; reading does not renew it, so a picture in
        // steady use is fetched afresh after maxAgeMs as well.
        if (now - info.lastModified().toMSecsSinceEpoch() > folder_.maxAgeMs) {
            QFile::remove(file);
            return std::nullopt;
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        // One byte past the limit is enough for decodeLogo to refuse an oversized file, instead of
        // decoding a cut-off part of it.
        return decodeLogo(in.read(limits_.maxBytes + 1), limits_);
    }

    // The image is returned even when it cannot be written, so a full or read-only disk costs only
    // the cached copy.
    std::optional<QImage> store(const QString& file, const QByteArray& bytes) {
        std::optional<QImage> image = decodeLogo(bytes, limits_);
        if (!image) {
            markFailed(file);
            return std::nullopt;
        }
        // What is kept is our own small PNG, never the bytes as they came.
        QSaveFile out(file);
        // The folder must exist before open(), because QSaveFile writes a temporary file beside
        // the target. commit() then renames it, so a half-written PNG never appears under the
        // final name.
        if (QDir().mkpath(folder_.path) && out.open(QIODevice::WriteOnly) &&
            image->save(&out, "png") && out.commit()) {
            // The first picture stored triggers a full count, which already includes the new file;
            // later ones just add their size. That first count also trims: with a bound of 32 MiB,
            // a folder holding 30 MiB goes down to about 24 MiB.
            if (total_ < 0)
                prune();
            else
                total_ += QFileInfo(file).size();
            if (total_ > folder_.maxBytes)
                prune();
        }
        return image;
    }

    void markFailed(const QString& file) {
        QDir().mkpath(folder_.path);
        // The marker stays empty; its existence and modification time are all that load() reads.
        QFile mark(failureFile(file));
        if (mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
            mark.close();
    }

private:
    // Expects a path with a four-character ending, as fileOf() builds it: "ab12.png" becomes
    // "ab12.failed".
    static QString failureFile(const QString& file) {
        return file.left(file.size() - 4) + QStringLiteral(".failed");
    }

    // Removes pictures past their age, then the oldest until the folder holds three quarters
    // of its bound, so it is not pruned again at the next picture.
    void prune() {
        QDir dir(folder_.path);
        // QDir::Time puts the newest first, so Reversed gives the oldest first, the order in which
        // the loop below gives files up.
        QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*.png")}, QDir::Files,
                                                QDir::Time | QDir::Reversed);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qint64 total = 0;
        for (const QFileInfo& f : std::as_const(files))
            total += f.size();
        for (const QFileInfo& f : std::as_const(files)) {
            const bool old = now - f.lastModified().toMSecsSinceEpoch() > folder_.maxAgeMs;
            if (!old && total <= folder_.maxBytes * 3 / 4)
                continue;
            // Only a file really removed is subtracted, so one that cannot be deleted still counts
            // and newer ones go in its place.
            if (QFile::remove(f.filePath()))
                total -= f.size();
        }
        for (const QFileInfo& f :
             dir.entryInfoList(QStringList{QStringLiteral("*.failed")}, QDir::Files)) {
            if (now - f.lastModified().toMSecsSinceEpoch() > folder_.retryAfterMs)
                QFile::remove(f.filePath());
        }
        total_ = total;
    }

    LogoDecoder::Folder folder_;
    LogoLimits limits_;
    qint64 total_ = -1; // the folder's bytes; -1 until it was counted
};

} // namespace

// The worker is built from the members, since the folder argument has been moved from by then. It
// gets no parent because Qt does not move an object with a parent to another thread.
LogoDecoder::LogoDecoder(Folder folder, LogoLimits limits, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), limits_(limits),
      worker_(std::make_unique<LogoWorker>(folder_, limits_)) {
    thread_.setObjectName(QStringLiteral("logo decoder"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

// wait() lets a job in progress finish before the members, the worker among them, are destroyed.
LogoDecoder::~LogoDecoder() {
    thread_.quit();
    thread_.wait();
}

// Hashing gives any address a fixed-length name without path separators; 40 hex digits are the
// first 20 bytes of the digest. The ".png" ending is what prune() and failureFile() rely on.
QString LogoDecoder::fileOf(const QByteArray& address) const {
    return folder_.path + QLatin1Char('/') +
           QString::fromLatin1(
               QCryptographicHash::hash(address, QCryptographicHash::Sha256).toHex().left(40)) +
           QStringLiteral(".png");
}

void LogoDecoder::load(const QByteArray& address) {
    auto* worker = static_cast<LogoWorker*>(worker_.get());
    // The worker belongs to another thread, so this call is queued and load() returns at once. The
    // inner call is queued back the same way, and exactly one of the three signals follows.
    QMetaObject::invokeMethod(worker, [this, worker, address, file = fileOf(address)] {
        bool recent = false;
        std::optional<QImage> image = worker->load(file, recent);
        QMetaObject::invokeMethod(this, [this, address, image = std::move(image), recent] {
            if (image)
                emit loaded(address, *image);
            else if (recent)
                emit failedRecently(address);
            else
                emit missing(address);
        });
    });
}

void LogoDecoder::store(const QByteArray& address, const QByteArray& bytes) {
    auto* worker = static_cast<LogoWorker*>(worker_.get());
    QMetaObject::invokeMethod(worker, [this, worker, address, bytes, file = fileOf(address)] {
        std::optional<QImage> image = worker->store(file, bytes);
        QMetaObject::invokeMethod(this, [this, address, image = std::move(image)] {
            if (image)
                emit stored(address, *image);
            else
                emit refused(address);
        });
    });
}

// Sends no signal back, so the caller has to finish its own bookkeeping for the address.
void LogoDecoder::markFailed(const QByteArray& address) {
    auto* worker = static_cast<LogoWorker*>(worker_.get());
    QMetaObject::invokeMethod(worker,
                              [worker, file = fileOf(address)] { worker->markFailed(file); });
}

} // namespace tunemark
