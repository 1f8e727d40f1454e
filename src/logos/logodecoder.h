#pragma once

// Turning a station's downloaded picture into the small image the program shows, and keeping
// it in the cache folder, away from the window's thread.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

namespace tunemark {

// What a station's picture may cost. Pictures come from any station's own host: one small on
// the wire can ask the decoder for gigabytes, so the sizes are checked before decoding starts,
// and the picture is kept only at the size the program shows it.
struct LogoLimits {
    // Bytes on the wire; a download that passes this is cut off.
    qint64 maxBytes = 512 * 1024;
    // Larger on either side, or needing more than maxDecoderBytes as a decoded image, is no
    // station picture.
    int maxSide = 2048;
    qint64 maxDecoderBytes = 32 * 1024 * 1024;
    // A picture whose decoding takes longer is refused (and not retried for an hour).
    int timeLimitMs = 1000;
    // The picture is kept scaled down to fit this square.
    int keptSide = 96;
};

// The picture in the bytes, scaled to fit keptSide, or nothing for anything that is not a PNG,
// JPEG, GIF (its first frame), BMP, ICO or WebP within the limits. A pure function but for the
// time it reads.
std::optional<QImage> decodeLogo(const QByteArray& bytes, const LogoLimits& limits);

// The cache folder's files, on one worker thread of its own: a picture read back from its file,
// a downloaded one decoded and written, a failure marked, the folder kept within its size and
// age. Results come back to the owner's thread as signals.
class LogoDecoder final : public QObject {
    Q_OBJECT
public:
    struct Folder {
        QString path;
        qint64 maxBytes = 32 * 1024 * 1024;
        qint64 maxAgeMs = qint64(14) * 24 * 3600 * 1000;
        // A failure is kept this long; a picture that failed is not fetched again before.
        qint64 retryAfterMs = 3600 * 1000;
    };

    LogoDecoder(Folder folder, LogoLimits limits, QObject* parent = nullptr);
    ~LogoDecoder() override;

    // The picture of the address from its file: loaded(), or failedRecently() when a failure of
    // the last hour is marked, or missing() when it has to be fetched.
    void load(const QByteArray& address);
    // A download's bytes: stored() with the picture, or refused() when they hold none.
    void store(const QByteArray& address, const QByteArray& bytes);
    // Marks a download that did not complete.
    void markFailed(const QByteArray& address);

    // The file a stored picture of the address is kept in, whether or not it exists yet.
    QString fileOf(const QByteArray& address) const;
    const LogoLimits& limits() const { return limits_; }

signals:
    void loaded(const QByteArray& address, const QImage& image);
    void missing(const QByteArray& address);
    void failedRecently(const QByteArray& address);
    void stored(const QByteArray& address, const QImage& image);
    void refused(const QByteArray& address);

private:
    Folder folder_;
    LogoLimits limits_;
    QThread thread_;
    std::unique_ptr<QObject> worker_; // lives on thread_
};

} // namespace tunemark
