// Painting the news ticker into its status bar panel.
#include "news/tickerpanel.h"

#include "news/newsticker.h"

#include <QMouseEvent>
#include <QPainter>

namespace tunemark {
namespace {

// Paints the ticker's current state and turns mouse presses into its on/off switch. The panel
// keeps no items or positions itself: each changed signal queues a repaint, and paintEvent() asks
// the ticker afresh. In return it gives the ticker its font's line height, which the slide's
// length is measured in.
constexpr int TextIndent = 3;

void drawItem(QPainter& painter, const QString& text, int x, int y, int height, const QRect& clip) {
    if (clip.isEmpty())
        return;
    painter.save();
    painter.setClipRect(clip);
    // The right edge is inclusive, hence the + 1: with x 4 and right 200 the text gets 197 pixels.
    // The height stays a full line even when the clip shows only part of it.
    painter.drawText(QRect(x, y, clip.right() - x + 1, height),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace

TickerPanel::TickerPanel(NewsTicker& ticker, QWidget* parent) : QFrame(parent), ticker_(&ticker) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // Everything inside is painted here, so nothing behind the panel needs repainting with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    // The animation ends a slide after this many pixels, so it must match the height paintEvent()
    // uses; changeEvent() keeps the two equal.
    ticker_->setLineHeight(fontMetrics().height());
    connect(ticker_, &NewsTicker::changed, this, &TickerPanel::tickerChanged);
}

TickerPanel::~TickerPanel() = default;

QSize TickerPanel::sizeHint() const {
    return {PanelWidth, fontMetrics().height() + 2 * frameWidth()};
}

// Sunken means on. update() only queues the paint, so several changes in a row can share one.
void TickerPanel::tickerChanged() {
    setFrameShadow(ticker_->isOn() ? QFrame::Sunken : QFrame::Raised);
    update();
}

void TickerPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        ticker_->setLineHeight(fontMetrics().height());
    QFrame::changeEvent(event);
}

void TickerPanel::mousePressEvent(QMouseEvent* event) {
    // Any mouse button counts. Column 0 does not: a panel 200 wide reacts from 1 to 199.
    const int x = event->position().toPoint().x();
    if (x > 0 && x < width())
        ticker_->toggle();
    QFrame::mousePressEvent(event);
}

void TickerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // An opaque widget is not erased beforehand, so without this fill old text would show through.
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    const int x = area.left() + TextIndent;
    const int height = fontMetrics().height();
    if (!ticker_->isOn()) {
        // The ticker keeps its items while off, but the invitation takes their place.
        drawItem(painter, Invitation, x, area.top(), height, area);
    } else if (const QStringList& items = ticker_->items(); !items.isEmpty()) {
        const TickerFrame frame = ticker_->frame();
        const QString current = items.value(frame.current);
        if (!frame.sliding) {
            drawItem(painter, current, x, area.top(), height, area);
        } else {
            // The current item leaves upwards while the next one follows it in from below.
            const int y = area.top() - frame.rise;
            // With top 1, height 13 and rise 4, y is -3 and split is 10: the current item shows in
            // rows 1 to 9, the next from row 10 down. With a single item both indices are 0, and
            // it follows itself.
            const int split = y + height;
            drawItem(painter, current, x, y, height,
                     area.intersected(
                         QRect(QPoint(area.left(), area.top()), QPoint(area.right(), split - 1))));
            drawItem(painter, items.value(frame.next), x, split, height,
                     area.intersected(
                         QRect(QPoint(area.left(), split), QPoint(area.right(), area.bottom()))));
        }
    }
    // Comes last because the fill covered the frame's border as well.
    drawFrame(&painter);
}

} // namespace tunemark
