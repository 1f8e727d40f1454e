/*
 * Carries SIGINT and SIGTERM from the signal handler into the event loop through a pipe. The
 * handler writes to one end, a socket notifier watches the other, and readPipe() turns the bytes
 * into one Qt signal. The pipe is process-wide, because a signal handler can't be given an object.
 */
#include "platform/terminationsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tunemark {
namespace {

#ifdef Q_OS_UNIX
int pipeEnds[2] = {-1, -1};
constexpr int HandledSignals[] = {SIGINT, SIGTERM};

extern "C" void writeSignalNumber(int signalNumber) {
    // Only async-signal-safe calls here: one byte into a non-blocking pipe. A full pipe means a
    // request is waiting already.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}
#endif

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    // A pipe that is already open belongs to another instance; this one then stays inactive and
    // its destructor touches nothing.
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : HandledSignals)
        ::sigaction(number, &action, nullptr);
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
#endif
}

TerminationSignals::~TerminationSignals() {
#ifdef Q_OS_UNIX
    if (notifier_ == nullptr)
        return;
    // The handlers go first, so no signal writes to a closed pipe, and the notifier goes before
    // the descriptor it watches.
    restoreDefaults();
    delete notifier_;
    for (int& end : pipeEnds) {
        ::close(end);
        end = -1;
    }
#endif
}

void TerminationSignals::restoreDefaults() {
#ifdef Q_OS_UNIX
    for (const int number : HandledSignals)
        ::signal(number, SIG_DFL);
#endif
}

void TerminationSignals::readPipe() {
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    int last = 0;
    // Empties the pipe, so several waiting signals become one request carrying the last number.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return;
    // Done before emitting, so a second signal works even while the receivers are still busy.
    restoreDefaults();
    emit terminationRequested(last);
#endif
}

} // namespace tunemark
