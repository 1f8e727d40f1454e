#pragma once

// How long this run lasted and how much of it the program was not minimised, told to the
// message server when the main window closes.

#include "motd/motdrequest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QUdpSocket;

namespace tunemark {

// Both times on the 32-bit tick seam. Only differences of ticks are used, so a tick count
// that wraps past 2^32 during the run still gives the true elapsed time.
class UsageClock {
public:
    // The run and its first not-minimised period begin now.
    UsageClock();

    // The whole program went to the taskbar, or came back. Repeated calls change nothing.
    void minimised();
    void restored();

    std::uint32_t runMilliseconds() const;
    // Including the period running now, if the program is not minimised.
    std::uint32_t visibleMilliseconds() const;

private:
    std::uint32_t runStart_;
    std::uint32_t visibleTime_ = 0;
    // Empty while minimised. Not a zero tick: the tick count passes 0 on every wrap.
    std::optional<std::uint32_t> visibleSince_;
};

// Whole minutes, where a first decimal of exactly 5 rounds down: 29 s and 33 s give 0,
// 36 s and 89 s give 1.
std::int32_t wholeMinutes(std::uint32_t milliseconds);

// "TIME|version|product|identifier|run minutes|not-minimised minutes|".
QByteArray usageReportText(QByteArrayView installationCode, std::int32_t runMinutes,
                           std::int32_t visibleMinutes);

// The clock and the one datagram at exit. Made when the main window is made, so the run is
// counted from there; a server name is looked up at once, so the report at exit does not have
// to wait for a name server while the program closes.
class UsageReport final : public QObject {
    Q_OBJECT
public:
    explicit UsageReport(QString host, quint16 port = MessageServerPort, QObject* parent = nullptr);
    ~UsageReport() override;

    void minimised() { clock_.minimised(); }
    void restored() { clock_.restored(); }
    const UsageClock& clock() const { return clock_; }

    // Sends the report once; later calls do nothing. Network errors are not reported. The
    // installation identifier is the stored one, empty when there is none.
    void send();
    bool isSent() const { return sent_; }
    // The report as sent; empty before send().
    QByteArray sentText() const { return sentText_; }

private:
    UsageClock clock_;
    QString host_;
    quint16 port_;
    std::optional<QHostAddress> address_;
    QUdpSocket* socket_ = nullptr;
    bool sent_ = false;
    QByteArray sentText_;
};

} // namespace tunemark
