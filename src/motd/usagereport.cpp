// The run clock and the usage report datagram.

#include "motd/usagereport.h"

#include "model/netutils.h"
#include "model/settings.h"
#include "platform/seams.h"

#include <QHostInfo>
#include <QUdpSocket>

namespace tunemark {

// Measures how long the run lasts and how much of it is not minimised, and sends both as one
// datagram. UsageClock sums the finished visible periods and keeps the start of the open one;
// send() rounds both totals to minutes and formats them. The host lookup begun in the UsageReport
// constructor answers later, so send() uses either the address found or a connecting socket.
// runStart_ must stay declared before visibleSince_, which is initialised from it.
UsageClock::UsageClock() : runStart_(tickNow()), visibleSince_(runStart_) {}

void UsageClock::minimised() {
    if (!visibleSince_)
        return;
    // Unsigned subtraction survives a wrap: from 4294967290 to 10 is 16 ms.
    visibleTime_ += tickNow() - *visibleSince_;
    visibleSince_.reset();
}

void UsageClock::restored() {
    if (!visibleSince_)
        visibleSince_ = tickNow();
}

std::uint32_t UsageClock::runMilliseconds() const {
    return tickNow() - runStart_;
}

std::uint32_t UsageClock::visibleMilliseconds() const {
    return visibleSince_ ? visibleTime_ + (tickNow() - *visibleSince_) : visibleTime_;
}

std::int32_t wholeMinutes(std::uint32_t milliseconds) {
    return roundByTenths(static_cast<long double>(milliseconds) / 1000.0L / 60.0L);
}

QByteArray usageReportText(QByteArrayView installationCode, std::int32_t runMinutes,
                           std::int32_t visibleMinutes) {
    return QByteArray("TIME|") + ProtocolVersion + '|' + ProtocolProduct + '|' +
           installationCode.toByteArray() + '|' + QByteArray::number(runMinutes) + '|' +
           QByteArray::number(visibleMinutes) + '|';
}

UsageReport::UsageReport(QString host, quint16 port, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port), socket_(new QUdpSocket(this)) {
    QHostAddress literal;
    if (literal.setAddress(host_)) {
        address_ = literal;
        return;
    }
    // Passing this as context drops an answer that comes after the report is destroyed. A failed
    // lookup leaves address_ empty, which sends send() down its connecting path.
    QHostInfo::lookupHost(host_, this, [this](const QHostInfo& info) {
        if (!info.addresses().isEmpty())
            address_ = info.addresses().constFirst();
    });
}

UsageReport::~UsageReport() = default;

void UsageReport::send() {
    if (sent_)
        return;
    sent_ = true;
    sentText_ = usageReportText(readInstallationCode(), wholeMinutes(clock_.runMilliseconds()),
                                wholeMinutes(clock_.visibleMilliseconds()));
    if (address_) {
        socket_->writeDatagram(sentText_, *address_, port_);
        return;
    }
    // The name has not been resolved yet (or could not be): one more try, which goes out only
    // if the program is still running when the name server answers.
    connect(socket_, &QUdpSocket::connected, this, [this] { socket_->write(sentText_); });
    socket_->connectToHost(host_, port_);
}

} // namespace tunemark
