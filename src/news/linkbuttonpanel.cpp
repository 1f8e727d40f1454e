// The link buttons of the left strip.
#include "news/linkbuttonpanel.h"

#include "artwork/artwork.h"
#include "model/netutils.h"
#include "news/linkbuttons.h"

#include <QTextDocument>
#include <QToolButton>

namespace tunemark {

LinkButtonPanel::LinkButtonPanel(QWidget* parent) : QWidget(parent) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    for (int i = 0; i < ButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("lb%1").arg(i + 1));
        button->setAutoRaise(true);
        button->setFont(font);
        button->setCursor(Qt::PointingHandCursor);
        // Flat, so the strip's picture shows through; dark ink, since the strip is light there.
        const QString colour = artwork::colours::darkPanel.name();
        button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }"
                           "QToolButton:hover { border: 1px solid %1; }")
                .arg(colour));
        button->setGeometry(0, i * ButtonSize.height(), ButtonSize.width(), ButtonSize.height());
        button->hide();
        connect(button, &QToolButton::clicked, this,
                [this, i] { openUrl(linkAddress(hints_[i])); });
        buttons_.append(button);
        hints_.append(QByteArray());
    }
}

QSize LinkButtonPanel::sizeHint() const {
    return {ButtonSize.width(), (ButtonCount - 1) * ButtonSize.height()};
}

void LinkButtonPanel::reload() {
    const QList<LinkButtonSetup> setups = loadLinkButtons();
    for (int i = 0; i < ButtonCount && i < setups.size(); ++i) {
        QToolButton* button = buttons_[i];
        // Captions and hints can come from the message server: cut them, and never let markup
        // in a hint render as rich text in the tool tip.
        button->setText(shortDisplayText(setups[i].caption));
        hints_[i] = setups[i].hint;
        QString tip = shortDisplayText(setups[i].hint, 2 * DisplayExcerptLength);
        tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (Qt::mightBeRichText(tip))
            tip = Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal);
        button->setToolTip(tip);
        button->setVisible(setups[i].shown);
    }
}

} // namespace tunemark
