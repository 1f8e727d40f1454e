#pragma once

#include "model/httpproxy.h"
#include "model/personaldata.h"

#include <QByteArray>

namespace tunemark {

// The settings that take effect as soon as the configuration dialog is confirmed (and once at
// start, as loaded): who the downloads go through, what the message server may be told, and
// the chat's display choices and account.
struct AppliedSettings {
    HttpProxy proxy;
    PersonalData personal;
    bool showBanners = true;
    bool hideJoinParts = false;
    bool chatTimeStamps = false; // "chattimes": each chat line begins with its time
    // The chat's services account (empty: none) and its password.
    QByteArray chatAccount;
    QByteArray chatPassword;
};

} // namespace tunemark
