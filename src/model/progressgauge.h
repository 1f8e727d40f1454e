#pragma once

#include <QObject>

namespace tunemark {

// The main window's progress gauge as the engine drives it. A position outside the range is
// held at the nearest end, and the range never turns upside down.
class ProgressGauge : public QObject {
    Q_OBJECT
public:
    explicit ProgressGauge(QObject* parent = nullptr) : QObject(parent) {}

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }

    void setMinimum(int value);
    void setMaximum(int value);
    void setPosition(int value);

signals:
    void changed(int minimum, int maximum, int position);

private:
    void apply(int minimum, int maximum, int position);

    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace tunemark
