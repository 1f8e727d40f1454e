#include "platform/focusmark.h"

#include <QEvent>
#include <QPainter>
#include <QPen>

namespace tunemark {

FocusMark* FocusMark::add(QWidget& control) {
    return new FocusMark(control);
}

FocusMark::FocusMark(QWidget& control) : QWidget(&control), control_(control) {
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(control.rect());
    setVisible(control.hasFocus());
    control.installEventFilter(this);
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &control_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            setGeometry(control_.rect());
            raise();
            show();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(control_.rect());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

} // namespace tunemark
