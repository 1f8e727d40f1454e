/*
 * Builds file names for recordings from free text such as station names and track titles, and
 * picks the extension from a codec name. Both name builders clean the free text in safeName() and
 * append the rest as given, so the extension must come without its dot.
 */
#include "playback/recordingname.h"

namespace tunemark {
namespace {

QString safeName(const QString& name, const QString& fallback) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString safe = name;
    // Bounds the work below, where the byte loop converts the whole string again for each
    // character it drops.
    safe.truncate(4 * MaxRecordingNameBytes);
    for (QChar& c : safe) {
        if (refused.contains(c) || c.category() == QChar::Other_Control ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    // Joins the blanks left by replaced characters: "AC/DC: Live" ends as "AC DC Live".
    safe = safe.simplified();
    // Trimming after each dot lets ". .name" lose both dots.
    while (safe.startsWith(QLatin1Char('.')))
        safe = safe.sliced(1).trimmed();
    while (safe.toUtf8().size() > MaxRecordingNameBytes) {
        // Never half a surrogate pair.
        safe.chop(safe.size() >= 2 && safe.back().isLowSurrogate() ? 2 : 1);
    }
    // Windows drops trailing dots and blanks, which would change the name under us.
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    return safe.isEmpty() ? fallback : safe;
}

} // namespace

QString recordingFileName(const QString& stationName, const QDateTime& started,
                          const QString& extension) {
    // The time uses hyphens because a colon is among the refused characters and the stamp is not
    // cleaned.
    return safeName(stationName, QStringLiteral("Station")) + QLatin1Char(' ') +
           started.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QLatin1Char('.') + extension;
}

QString trackFileName(const QString& title, const QString& extension) {
    return safeName(title, QStringLiteral("Track")) + QLatin1Char('.') + extension;
}

QString recordingExtension(const QString& codec) {
    if (codec == QLatin1String("mp3") || codec == QLatin1String("mp3float"))
        return QStringLiteral("mp3");
    if (codec == QLatin1String("aac"))
        return QStringLiteral("aac");
    if (codec == QLatin1String("vorbis"))
        return QStringLiteral("ogg");
    if (codec == QLatin1String("opus"))
        return QStringLiteral("opus");
    if (codec == QLatin1String("flac"))
        return QStringLiteral("flac");
    if (codec.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("wav");
    return QStringLiteral("mka");
}

} // namespace tunemark
