// The spinning wheel shown while the player discovery runs.
#include "config/busyindicator.h"

#include "platform/palette.h"

#include <QPainter>
#include <QTimer>

namespace tunemark {
namespace {

// Twelve spokes stand 30 degrees apart, and at 80 ms a step one turn takes 960 ms.
constexpr int Spokes = 12;

} // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % Spokes;
        update();
    });
}

void BusyIndicator::start() {
    show();
    timer_->start();
}

void BusyIndicator::stop() {
    timer_->stop();
    hide();
}

bool BusyIndicator::running() const {
    return timer_->isActive();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    // For a side of 48 the spokes end at 22 and the pen is 4 wide, so the round caps reach 24,
    // exactly the edge.
    const qreal outer = side / 2.0 - 2;
    const qreal inner = outer * 0.45;
    QPen pen;
    pen.setWidthF(std::max(2.0, side / 12.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < Spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (step_ - i + Spokes) % Spokes;
        QColor colour = palette::darkPanel;
        // Multiplying before dividing keeps the integer steps even: age 0 gives 255, and age 11
        // gives 255 - 183 = 72, so the oldest spoke stays visible.
        colour.setAlpha(255 - age * 200 / Spokes);
        pen.setColor(colour);
        p.setPen(pen);
        // Each spoke is turned from the upright position; without the save and restore the angles
        // would add up.
        p.save();
        p.rotate(i * 360.0 / Spokes);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.restore();
    }
}

} // namespace tunemark
