// Tools that refuse to run as root (PostgreSQL's initdb and server) or that should not (a
// stream server the tests start): as root, they run as "nobody" through runuser, and the
// folders they write are handed to that user first.
#pragma once

#include <QString>
#include <QStringList>

namespace tunemark::test {

// True when the tests run as root and so hand tools to another user.
bool runningAsRoot();
// The user tools run as: "nobody" under root, else the current user.
QString toolUser();
// Makes the folder (and everything in it) the tool user's; true when it is.
bool handToToolUser(const QString& path);
// The program and arguments that run `program` with `arguments` as the tool user.
QStringList asToolUser(const QString& program, const QStringList& arguments);

} // namespace tunemark::test
