// The one place where file transfers show: a window with a row per transfer, where offers are
// accepted or declined and transfers are followed and ended. It never takes the focus by
// itself and asks nothing on its own, so offers from others cannot get in the person's way.
#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tunemark {

class Transfer;
class TransferList;
class TransferRow;

class TransferPanel final : public QWidget {
    Q_OBJECT
public:
    // A window of its own, owned by parent (which may be null); shown whenever a transfer is
    // added.
    explicit TransferPanel(TransferList& list, QWidget* parent = nullptr);
    ~TransferPanel() override;

    // Top to bottom, oldest first.
    QList<TransferRow*> rows() const;
    TransferRow* rowOf(const Transfer* transfer) const { return rows_.value(transfer); }
    // Above the rows while offers are set aside: their count, and a click shows them.
    QPushButton& setAsideButton() const { return *setAsideButton_; }

private:
    void addRow(Transfer* transfer);
    void removeRow(Transfer* transfer);

    TransferList& list_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    QPushButton* setAsideButton_ = nullptr;
    QHash<const Transfer*, TransferRow*> rows_;
};

} // namespace tunemark
