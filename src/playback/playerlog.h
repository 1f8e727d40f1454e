// The player's log: libmpv's messages and those of the sound libraries under it (ALSA,
// PipeWire), each at its own level. Off unless the program runs with --verbose, so the terminal
// stays quiet while the desktop's sound system tries its devices; what the listener must know
// the strip says in words.
#pragma once

#include <QLoggingCategory>

namespace tunemark {

Q_DECLARE_LOGGING_CATEGORY(playerLog)

// Hands the sound libraries' messages, which they would write to the terminal themselves, to
// playerLog. Once per program; later calls do nothing.
void sendSoundLibrariesToPlayerLog();

} // namespace tunemark
