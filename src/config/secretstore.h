#pragma once

#include "model/settings.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

class QObject;

namespace tunemark {

// Secrets of the settings key (the proxy password). A secret goes to the desktop keychain when
// one answers, and the settings file then only notes that it lives there; otherwise it is kept
// in the settings file, which only its owner can read. A value stored in the file before is
// still read.
//
// The keychain answers asynchronously, so both calls report through a callback: at once when
// the secret is in the settings file, later when the keychain answers or its time-out passes.
// The callback is dropped when `context` is destroyed first.
void readSecretSetting(const SecretSetting& secret, QObject* context,
                       std::function<void(const QByteArray& value)> done);
// `done(false)` when neither the keychain nor the settings file took the value.
void writeSecretSetting(const SecretSetting& secret, QByteArrayView value, QObject* context,
                        std::function<void(bool written)> done);

// Whether the keychain is tried at all. Tests switch it off so they never touch a developer's
// real keyring.
void setKeychainEnabled(bool enabled);
bool keychainEnabled();

} // namespace tunemark
