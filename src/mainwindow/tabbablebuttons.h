#pragma once

// Keeps every button of an exclusive group reachable by Tab.
#include <QObject>

class QButtonGroup;

namespace tunemark {

// Qt treats an exclusive group like radio buttons: only the checked button takes Tab, and a
// button of the group that gets the focus takes Tab from the others. The genre buttons are
// commands, each one Tab away like one click away, so the filter gives Tab back to all of them
// before the focus moves on.
class TabbableButtons final : public QObject {
    Q_OBJECT
public:
    // Watches the group's buttons as they are now; parented to the group.
    explicit TabbableButtons(QButtonGroup& group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void giveTabToAll();

    QButtonGroup& group_;
};

} // namespace tunemark
