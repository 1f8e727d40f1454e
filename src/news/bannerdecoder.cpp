// Decoding the advertising banner: JPEG through libjpeg with a progress monitor that can stop
// it, GIF through Qt's reader frame by frame, both within BannerLimits.
#include "news/bannerdecoder.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tunemark {
namespace {

QImage fitted(QImage image, const QSize& banner) {
    if (image.width() > banner.width() || image.height() > banner.height())
        image = image.scaled(banner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

// Everything the JPEG decoder's callbacks reach. libjpeg reports errors by calling error_exit,
// which must not return; it jumps back to decodeJpeg. The image lives here, in memory libjpeg
// holds a pointer to, so its state is sound after the jump.
struct JpegJob {
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf failed{};
    QDeadlineTimer deadline;
    const std::function<bool()>* cancelled = nullptr;
    QImage image;
};

JpegJob& jobOf(j_common_ptr info) {
    return *reinterpret_cast<JpegJob*>(info->err); // errors is the first member
}

[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(jobOf(info).failed, 1);
}

void jpegQuiet(j_common_ptr) {}

// Called between units of work (an MCU row, a scan): a picture whose scans repeat without end
// runs into the deadline here instead of keeping a core busy for minutes.
void jpegProgress(j_common_ptr info) {
    JpegJob& job = jobOf(info);
    if (job.deadline.hasExpired() || (*job.cancelled)())
        jpegFailed(info);
}

// The largest of libjpeg's own scales (1/8 ... 1) that still gives at least the banner's size.
int scaleDenominator(const jpeg_decompress_struct& info, const QSize& banner) {
    for (int denominator = 8; denominator > 1; denominator /= 2) {
        if (int(info.image_width) / denominator >= banner.width() &&
            int(info.image_height) / denominator >= banner.height())
            return denominator;
    }
    return 1;
}

bool decodeJpegInto(JpegJob& job, jpeg_decompress_struct& info, const QByteArray& bytes,
                    const BannerLimits& limits) {
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (int(info.image_width) > limits.maxSide || int(info.image_height) > limits.maxSide)
        return false;
    info.scale_num = 1;
    info.scale_denom = unsigned(scaleDenominator(info, limits.bannerSize));
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX; // BGRX is QImage's RGB32 in memory
    jpeg_calc_output_dimensions(&info);
    // The output and libjpeg's working arrays (bounded by max_memory_to_use) together.
    if (qint64(info.output_width) * info.output_height * 4 > limits.maxDecoderBytes)
        return false;
    if (!jpeg_start_decompress(&info))
        return false;
    job.image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    if (job.image.isNull())
        return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = job.image.scanLine(int(info.output_scanline));
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
        if (cmyk) {
            // Adobe's CMYK as libjpeg gives it, inverted: each channel times the black.
            auto* pixel = reinterpret_cast<QRgb*>(row);
            const unsigned char* source = row;
            for (int x = int(info.output_width) - 1; x >= 0; --x) {
                const unsigned char* p = source + 4 * x;
                pixel[x] = qRgb(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

std::optional<QImage> decodeJpeg(const QByteArray& bytes, const BannerLimits& limits,
                                 const std::function<bool()>& cancelled) {
    JpegJob job;
    job.deadline = QDeadlineTimer(limits.timeLimitMs);
    job.cancelled = &cancelled;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = jpegFailed;
    job.errors.output_message = jpegQuiet;
    if (setjmp(job.failed)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = long(limits.maxDecoderBytes);
    job.progress.progress_monitor = jpegProgress;
    info.progress = &job.progress;
    const bool ok = decodeJpegInto(job, info, bytes, limits);
    jpeg_destroy_decompress(&info);
    if (!ok)
        return std::nullopt;
    return std::move(job.image);
}

std::optional<BannerFrames> decodeGif(const QByteArray& bytes, const BannerLimits& limits,
                                      const std::function<bool()>& cancelled) {
    const QDeadlineTimer deadline(limits.timeLimitMs);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    // Qt's reader reports the first frame's size, but its decoder paints every frame onto a
    // canvas of the logical screen's size: that is what decoding costs.
    const QSize canvas = gifCanvasSize(bytes).expandedTo(reader.size());
    if (!reader.canRead() || !canvas.isValid() || canvas.width() > limits.maxSide ||
        canvas.height() > limits.maxSide ||
        qint64(canvas.width()) * canvas.height() * 4 > limits.maxDecoderBytes)
        return std::nullopt;
    const int count = reader.imageCount();
    BannerFrames result;
    qint64 animationBytes = 0;
    const bool animate = count > 1 && count <= limits.maxFrames;
    for (;;) {
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        const QImage shown = fitted(frame, limits.bannerSize);
        animationBytes += shown.sizeInBytes();
        result.frames.append(shown);
        result.delaysMs.append(reader.nextImageDelay());
        if (!animate || animationBytes > limits.maxAnimationBytes || deadline.hasExpired() ||
            cancelled())
            break;
    }
    if (result.frames.isEmpty() || cancelled())
        return std::nullopt;
    // An animation cut short by a bound stands still on its first frame.
    if (result.frames.size() < count || animationBytes > limits.maxAnimationBytes) {
        result.frames.resize(1);
        result.delaysMs.resize(1);
    }
    return result;
}

} // namespace

std::optional<BannerFrames> decodeBanner(const QByteArray& bytes, BannerFormat format,
                                         const BannerLimits& limits,
                                         const std::function<bool()>& cancelled) {
    if (format == BannerFormat::Gif)
        return decodeGif(bytes, limits, cancelled);
    if (format != BannerFormat::Jpeg)
        return std::nullopt;
    const std::optional<QImage> image = decodeJpeg(bytes, limits, cancelled);
    if (!image || cancelled())
        return std::nullopt;
    return BannerFrames{{fitted(*image, limits.bannerSize)}, {0}};
}

BannerDecoder::BannerDecoder(BannerLimits limits, QObject* parent)
    : QObject(parent), limits_(limits), worker_(std::make_unique<QObject>()) {
    qRegisterMetaType<tunemark::BannerFrames>();
    thread_.setObjectName(QStringLiteral("banner decoder"));
    worker_->moveToThread(&thread_);
    thread_.start(QThread::LowPriority);
}

BannerDecoder::~BannerDecoder() {
    ++*latest_; // whatever runs stops at its next check
    thread_.quit();
    thread_.wait();
    // worker_ is deleted now that its thread has ended and no event can reach it.
}

void BannerDecoder::decode(const QByteArray& bytes, BannerFormat format) {
    const int request = ++*latest_;
    QMetaObject::invokeMethod(
        worker_.get(),
        [this, bytes, format, request, latest = latest_, limits = limits_] {
            const auto stale = [&] { return latest->load() != request; };
            if (stale())
                return;
            std::optional<BannerFrames> result = decodeBanner(bytes, format, limits, stale);
            // Back on the owner's thread; an event for an owner already gone is dropped.
            QMetaObject::invokeMethod(
                this,
                [this, request, latest, result = std::move(result)] {
                    if (latest->load() != request)
                        return;
                    if (result)
                        emit decoded(*result);
                    else
                        emit rejected();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace tunemark
