// The spinning wheel the configuration dialog shows while the player discovery runs.
#pragma once

#include <QWidget>

class QTimer;

namespace tunemark {

// A small spinning wheel shown while a search runs.
class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    void start();
    void stop();
    bool running() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int step_ = 0;
};

} // namespace tunemark
