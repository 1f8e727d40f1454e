/*
 * Keeps one TransferRow per transfer of a TransferList in a scrolling window of its own. The
 * constructor builds the fixed widgets, adds rows for transfers the list already holds, and then
 * follows the list's signals: an added transfer gets a row and brings the panel up, a removed one
 * loses its row. rows_ finds the row of a transfer, while the layout keeps the order, between the
 * label for the empty panel and a closing stretch.
 */
#include "transfer/transferpanel.h"

#include "platform/palette.h"
#include "transfer/transfer.h"
#include "transfer/transferlist.h"
#include "transfer/transferrow.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tunemark {

TransferPanel::TransferPanel(TransferList& list, QWidget* parent)
    : QWidget(parent, Qt::Window), list_(list) {
    setObjectName(QStringLiteral("transferPanel"));
    setWindowTitle(QStringLiteral("DCC Connections"));
    // An offer brings the panel up, but never takes the keyboard from what the person does.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette p = palette();
    p.setColor(QPalette::Window, palette::background);
    p.setColor(QPalette::WindowText, palette::labelText);
    p.setColor(QPalette::ButtonText, palette::labelText);
    setPalette(p);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setAsideButton_ = new QPushButton(this);
    setAsideButton_->setObjectName(QStringLiteral("setAsideButton"));
    setAsideButton_->setFlat(true);
    outer->addWidget(setAsideButton_);
    const auto showCount = [this] {
        setAsideButton_->setText(list_.setAsideText());
        setAsideButton_->setVisible(list_.setAsideCount() > 0);
    };
    // Offers set aside before the panel existed raise no signal here, so the first count is taken
    // by hand.
    showCount();
    connect(&list_, &TransferList::setAsideChanged, this, [this, showCount] {
        showCount();
        // Offers set aside are offers too: the panel comes up for them, without the focus.
        if (list_.setAsideCount() > 0)
            show();
    });
    connect(setAsideButton_, &QPushButton::clicked, &list_, &TransferList::showSetAside);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setPalette(p);
    content->setAutoFillBackground(true);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    emptyLabel_ = new QLabel(QStringLiteral("No file transfers"), content);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    rowsLayout_->addWidget(emptyLabel_);
    rowsLayout_->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    resize(320, 240);

    // These rows do not bring the panel up. The layout must already end in its stretch, since
    // addRow counts on it.
    for (Transfer* transfer : list_.transfers())
        addRow(transfer);
    connect(&list_, &TransferList::transferAdded, this, [this](Transfer* transfer) {
        addRow(transfer);
        show();
    });
    connect(&list_, &TransferList::transferRemoved, this, &TransferPanel::removeRow);
}

TransferPanel::~TransferPanel() = default;

QList<TransferRow*> TransferPanel::rows() const {
    QList<TransferRow*> shown;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        // The cast gives null for the label, and the stretch has no widget at all, so only rows
        // remain.
        if (auto* row = qobject_cast<TransferRow*>(rowsLayout_->itemAt(i)->widget()))
            shown.append(row);
    }
    return shown;
}

// With only label and stretch in the layout, count() - 1 is 1, so the first row goes in at 1 and
// the next at 2: oldest first.
void TransferPanel::addRow(Transfer* transfer) {
    auto* row = new TransferRow(*transfer, list_, rowsLayout_->parentWidget());
    // Before the stretch at the foot.
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
    rows_.insert(transfer, row);
    emptyLabel_->hide();
}

void TransferPanel::removeRow(Transfer* transfer) {
    // Looks the row up and forgets it in one step, so a repeated removal stops below. The pointer
    // serves as a key only.
    TransferRow* row = rows_.take(transfer);
    if (!row)
        return;
    rowsLayout_->removeWidget(row);
    // The row may be the one whose button is being handled.
    row->hide();
    row->deleteLater();
    emptyLabel_->setVisible(rows_.isEmpty());
}

} // namespace tunemark
