// The server's request log on standard output, and making network bytes fit for it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tunemark::server {

// One line on standard output, written at once when standard output keeps up. The line is
// handed to a writer thread, so a reader that stops reading (a full pipe, a stopped terminal)
// never stops the server: past MaxPendingLogBytes waiting, lines are dropped and counted, and a
// "log: N lines dropped" line says so once writing resumes.
void logLine(const QString& line);
inline constexpr qsizetype MaxPendingLogBytes = 1024 * 1024;

// Gives the writer up to `waitMs` to write what is waiting, then stops it; at exit.
void flushLog(int waitMs);

// Bytes from the network made fit for one log line: control characters, backslashes and
// bytes above 126 become \xHH, and anything past `limit` bytes becomes "...(N bytes)".
QString printable(QByteArrayView bytes, qsizetype limit = 300);

} // namespace tunemark::server
