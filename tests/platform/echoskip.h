// Which echo methods a test can try depends on what the kernel grants this user.
#pragma once

#include "platform/echo.h"
#include "support/conditionskip.h"

// Ping sockets need the ping group range, raw sockets root or CAP_NET_RAW.
#define TUNEMARK_SKIP_UNUSABLE(method)                                                             \
    do {                                                                                           \
        if (!echoMethodUsable(method))                                                             \
            TUNEMARK_SKIP_CONDITION("This machine does not allow this echo method");               \
    } while (false)
