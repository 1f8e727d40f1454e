// The start-up request text and the installation identifier.

#include "motd/motdrequest.h"

#include "model/settings.h"

#include <QRandomGenerator>

namespace tunemark {

QByteArray motdRequestText(const PersonalData& personal, QByteArrayView installationCode) {
    const QByteArrayView fields[] = {
        "MOTD", ProtocolVersion, ProtocolProduct,   personal.email, installationCode, "N",
        "1",    personal.notify, personal.realName, personal.age,   personal.zip,
    };
    QByteArray text;
    for (const QByteArrayView field : fields)
        text.append(field).append('|');
    return text;
}

QByteArray makeInstallationCode(QRandomGenerator& random) {
    static constexpr char alphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr int alphabetSize = int(sizeof(alphabet)) - 1;
    QByteArray code;
    for (int group = 0; group < 4; ++group) {
        if (group > 0)
            code.append('-');
        for (int i = 0; i < 4; ++i)
            code.append(alphabet[random.bounded(alphabetSize)]);
    }
    return code;
}

QByteArray ensureInstallationCode() {
    QByteArray code = readInstallationCode();
    if (!code.isEmpty())
        return code;
    // Seeded once per run from the system's entropy: identifiers made from the clock collide
    // for installations started in the same tick.
    static QRandomGenerator random = QRandomGenerator::securelySeeded();
    code = makeInstallationCode(random);
    return writeInstallationCode(code) ? code : QByteArray();
}

} // namespace tunemark
