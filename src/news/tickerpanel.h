#pragma once

#include <QFrame>

// The status bar's news ticker panel: paints the items the ticker says, in its own rectangle
// only, and switches the ticker off and on when clicked.
namespace tunemark {

class NewsTicker;

class TickerPanel final : public QFrame {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 325;
    static inline const QString Invitation = QStringLiteral("Click to enable news ticker");

    // Paints the program's ticker, which outlives the panel.
    explicit TickerPanel(NewsTicker& ticker, QWidget* parent = nullptr);
    ~TickerPanel() override;

    NewsTicker& ticker() const { return *ticker_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tickerChanged();

    NewsTicker* ticker_; // not owned
};

} // namespace tunemark
