#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

class QToolButton;

// The five link buttons of the left strip, each opening the address in its hint.
namespace tunemark {

class LinkButtonPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int ButtonCount = 5;
    static constexpr QSize ButtonSize{95, 20};

    // Buttons stacked from the top, lb1 first; lb5 stays hidden. Call reload() to fill them.
    explicit LinkButtonPanel(QWidget* parent = nullptr);

    // Reads captions, hints and addresses from the settings again.
    void reload();
    // "lb1" .. "lb5"; also each button's object name.
    QToolButton* button(int index) const { return buttons_.value(index); }
    // Description, CR LF, address: what a click opens comes after the first line break.
    QByteArray hint(int index) const { return hints_.value(index); }
    QSize sizeHint() const override;
    // The shown buttons whole: a layout never squeezes them away.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QList<QToolButton*> buttons_;
    QList<QByteArray> hints_;
};

} // namespace tunemark
