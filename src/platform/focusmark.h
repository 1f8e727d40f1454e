#pragma once

// A visible mark on a control that has the keyboard, for controls whose own look draws none
// (picture buttons, flat buttons, buttons with a style sheet, boxes, the station grid).
#include <QWidget>

namespace tunemark {

// A frame laid over its control while the control has the focus, a white line with a dashed
// black one inside it so it shows on dark and light backgrounds alike; clicks pass through it.
// Made a child of the control, so it goes with it.
class FocusMark final : public QWidget {
    Q_OBJECT
public:
    // Marks `control` from now on.
    static FocusMark* add(QWidget& control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusMark(QWidget& control);

    QWidget& control_;
};

} // namespace tunemark
