#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Notices a chat server that stops talking: one that never finishes letting us in, and a
// connection that goes quiet and then does not answer a PING of ours. A socket alone would
// wait for ever on either, since TCP says nothing while the other end is merely silent.
namespace tunemark {

class ConnectionWatchdog final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // From the dial to the welcome: the lookup, the connect, TLS, and the login itself.
        std::chrono::milliseconds registration{std::chrono::seconds(60)};
        // Nothing heard this long: we ask with a PING...
        std::chrono::milliseconds quiet{std::chrono::seconds(120)};
        // ...and give up when nothing has come back this long after it.
        std::chrono::milliseconds answer{std::chrono::seconds(60)};
    };

    explicit ConnectionWatchdog(QObject* parent = nullptr);

    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    // A dial starts: the welcome must come within the registration limit.
    void startRegistering();
    // The welcome came: from now on only silence counts.
    void registered();
    // Something arrived from the server.
    void heard();
    void stop();

signals:
    void registrationTimedOut();
    // Quiet for the quiet limit: the connection sends a PING.
    void pingDue();
    // The PING went unanswered.
    void silenceTimedOut();

private:
    enum class Phase { Idle, Registering, Listening, Asking };
    void expired();

    Limits limits_;
    Phase phase_ = Phase::Idle;
    QTimer timer_;
};

} // namespace tunemark
