/*
 * Chooses by the effective user id whether outside tools run as the current user or, under root,
 * as "nobody". A folder goes through handToToolUser() before a command built by asToolUser()
 * writes there; without root the first changes nothing and the second adds no wrapper.
 */
#include "support/unprivileged.h"

#include <QDirIterator>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace tunemark::test {

bool runningAsRoot() {
    return ::geteuid() == 0;
}

QString toolUser() {
    if (runningAsRoot())
        return QStringLiteral("nobody");
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool handToToolUser(const QString& path) {
    if (!runningAsRoot())
        return true;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        return false;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // lchown changes a symbolic link itself and not its target, so a link in the folder cannot
        // change the owner of something outside it.
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

QStringList asToolUser(const QString& program, const QStringList& arguments) {
    if (!runningAsRoot())
        return QStringList{program} + arguments;
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                       QStringLiteral("--"), program} +
           arguments;
}

} // namespace tunemark::test
