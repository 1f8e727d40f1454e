// What a station sends about itself, on any bytes: the title shown from its metadata and the
// file name made from its name. Besides the sanitizers' checks, the title is one short line of
// whole characters and the file name stays one name in the folder, short enough for any file
// system.
#include "model/netutils.h"
#include "playback/recordingname.h"
#include "playback/streamtitle.h"

#include <QDateTime>

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // "name=value" lines, as mpv hands a stream's metadata over: bytes in any encoding.
    StreamMetadata metadata;
    for (const QByteArray& line : input.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            metadata.insert(line.first(equals), line.sliced(equals + 1));
    }
    const QString title = streamTitle(metadata);
    if (title.size() > DisplayExcerptLength || title != title.trimmed())
        std::abort();
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title[i];
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator)
            std::abort();
        // A reference or a cut never leaves half of a surrogate pair.
        if (c.isHighSurrogate() && (i + 1 == title.size() || !title[i + 1].isLowSurrogate()))
            std::abort();
        if (c.isLowSurrogate() && (i == 0 || !title[i - 1].isHighSurrogate()))
            std::abort();
    }

    const QString name =
        recordingFileName(QString::fromUtf8(input), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)),
                          QStringLiteral("mp3"));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > 200 ||
        !name.endsWith(QStringLiteral(" 2024-01-02 03-04-05.mp3")))
        std::abort();
    return 0;
}
