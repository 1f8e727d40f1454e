/*
 * Turns the messages of alsa-lib and PipeWire into Qt log messages of the playerLog category. A
 * single call installs an error handler in the first library and a logger in the second; their
 * callbacks format the C-style arguments and pass the text on at a fitting severity. PipeWire's
 * four entry points differ only in their arguments and all end in pipewireMessage(). The level is
 * worked out once, during that call, so the category has to be configured before it.
 */
#include "playback/playerlog.h"

#include <alsa/asoundlib.h>
#include <pipewire/pipewire.h>
#include <spa/support/log.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace tunemark {

// Every level off until --verbose turns them on (platform/verboselog.h).
Q_LOGGING_CATEGORY(playerLog, "tunemark.verbose.player", QtFatalMsg)

namespace {

// Longer messages are cut to 1023 bytes plus the terminator. Trimming removes a trailing line
// break, since Qt ends the line itself. The argument list is used up here, so a caller must not
// read it again.
QByteArray formatted(const char* format, va_list arguments) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    return QByteArray(text).trimmed();
}

// alsa-lib's errors, which it prints as "ALSA lib ..." otherwise. Called on mpv's audio thread;
// Qt's logging may be used from any thread.
void alsaMessage(const char* file, int line, const char* function, int, const char* format, ...) {
    // Leaves before any formatting is done when nobody would see the text.
    if (!playerLog().isWarningEnabled())
        return;
    va_list arguments;
    va_start(arguments, format);
    const QByteArray text = formatted(format, arguments);
    va_end(arguments);
    qCWarning(playerLog).noquote().nospace()
        << "ALSA " << file << ':' << line << " (" << function << "): " << text;
}

void pipewireMessage(void*, spa_log_level level, const spa_log_topic* topic, const char*, int,
                     const char*, const char* format, va_list arguments) {
    const QByteArray text = formatted(format, arguments);
    // The two entry points without a topic pass null, and their messages are labelled "pipewire".
    const char* name = topic && topic->topic ? topic->topic : "pipewire";
    switch (level) {
    case SPA_LOG_LEVEL_ERROR:
        qCCritical(playerLog).noquote().nospace() << "PipeWire " << name << ": " << text;
        break;
    case SPA_LOG_LEVEL_WARN:
        qCWarning(playerLog).noquote().nospace() << "PipeWire " << name << ": " << text;
        break;
    default:
        qCInfo(playerLog).noquote().nospace() << "PipeWire " << name << ": " << text;
        break;
    }
}

void pipewireLogtv(void* object, spa_log_level level, const spa_log_topic* topic, const char* file,
                   int line, const char* function, const char* format, va_list arguments) {
    pipewireMessage(object, level, topic, file, line, function, format, arguments);
}

void pipewireLogt(void* object, spa_log_level level, const spa_log_topic* topic, const char* file,
                  int line, const char* function, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    pipewireMessage(object, level, topic, file, line, function, format, arguments);
    va_end(arguments);
}

void pipewireLogv(void* object, spa_log_level level, const char* file, int line,
                  const char* function, const char* format, va_list arguments) {
    pipewireMessage(object, level, nullptr, file, line, function, format, arguments);
}

void pipewireLog(void* object, spa_log_level level, const char* file, int line,
                 const char* function, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    pipewireMessage(object, level, nullptr, file, line, function, format, arguments);
    va_end(arguments);
}

// The entries follow the order of the struct's members: plain, va_list, topic, topic with va_list.
// The last one, for setting up topics, is left null.
const spa_log_methods pipewireMethods = {
    SPA_VERSION_LOG_METHODS, pipewireLog, pipewireLogv, pipewireLogt, pipewireLogtv, nullptr,
};

// PipeWire keeps a pointer to this logger, so it must live as long as the program and cannot be a
// local variable.
spa_log pipewireLogger;

} // namespace

void sendSoundLibrariesToPlayerLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsaMessage);
        // PipeWire keeps a logger set before it starts, and mpv's first pw_init() finds it
        // started; its level is set after, since the start reads PIPEWIRE_DEBUG.
        const spa_log_level level = playerLog().isInfoEnabled()      ? SPA_LOG_LEVEL_INFO
                                    : playerLog().isWarningEnabled() ? SPA_LOG_LEVEL_WARN
                                                                     : SPA_LOG_LEVEL_NONE;
        // The callbacks need no state of their own, so the data pointer, which they receive as
        // their first argument, is null.
        pipewireLogger.iface =
            SPA_INTERFACE_INIT(SPA_TYPE_INTERFACE_Log, SPA_VERSION_LOG, &pipewireMethods, nullptr);
        pipewireLogger.level = level;
        pw_log_set(&pipewireLogger);
        pw_init(nullptr, nullptr);
        pw_log_set_level(level);
    });
}

} // namespace tunemark
