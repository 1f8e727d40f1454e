#pragma once

// The start-up request to the message server and the installation identifier it carries.

#include "model/personaldata.h"

#include <QByteArray>
#include <QByteArrayView>

class QRandomGenerator;

namespace tunemark {

// The message server listens here for the start-up request and the usage report at exit.
inline constexpr quint16 MessageServerPort = 25636;
// The version number the message server knows this program by.
inline constexpr char ProtocolVersion[] = "100105";
inline constexpr char ProtocolProduct[] = "tunemark";

// "MOTD|version|product|e-mail|identifier|N|1|notify|name|age|zip|". The fields go out exactly
// as entered: peers split on "|" and expect no escaping, so a "|" typed into a field shifts the
// later fields for the server.
QByteArray motdRequestText(const PersonalData& personal, QByteArrayView installationCode);

// Four groups of four letters and digits joined by "-", e.g. "Ab12-Cd34-Ef56-Gh78".
QByteArray makeInstallationCode(QRandomGenerator& random);

// The stored identifier, made and stored when missing (or not a text). Empty when a new one
// cannot be stored, so a run never sends an identifier that the next run would not know.
QByteArray ensureInstallationCode();

} // namespace tunemark
