#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tunemark::server {

// One line on standard output, flushed at once: whoever started the server (a test, a shell
// pipe) sees each request as it happens.
void logLine(const QString& line);
// Bytes from the network made fit for one log line: control characters, backslashes and
// bytes above 126 become \xHH, and anything past `limit` bytes becomes "...(N bytes)".
QString printable(QByteArrayView bytes, qsizetype limit = 300);

} // namespace tunemark::server
