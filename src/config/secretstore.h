#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tunemark {

// Secrets of the settings key (the proxy password). A secret goes to the desktop keychain when
// one answers, and the settings file then only notes that it lives there; otherwise it is kept
// in the settings file, which only its owner can read. A value stored in the file before is
// still read.
QByteArray readSecretSetting(QByteArrayView name);
// False when neither the keychain nor the settings file took the value.
bool writeSecretSetting(QByteArrayView name, QByteArrayView value);

// Whether the keychain is tried at all. Tests switch it off so they never touch a developer's
// real keyring.
void setKeychainEnabled(bool enabled);
bool keychainEnabled();

} // namespace tunemark
