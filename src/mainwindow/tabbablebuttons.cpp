#include "mainwindow/tabbablebuttons.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>

namespace tunemark {

TabbableButtons::TabbableButtons(QButtonGroup& group) : QObject(&group), group_(group) {
    for (QAbstractButton* button : group_.buttons())
        button->installEventFilter(this);
    giveTabToAll();
}

void TabbableButtons::giveTabToAll() {
    for (QAbstractButton* button : group_.buttons())
        button->setFocusPolicy(Qt::FocusPolicy(button->focusPolicy() | Qt::TabFocus));
}

bool TabbableButtons::eventFilter(QObject*, QEvent* event) {
    // Before the button looks for the next one to focus, and once the focus has gone elsewhere.
    if (event->type() == QEvent::FocusOut) {
        giveTabToAll();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            giveTabToAll();
    }
    return false;
}

} // namespace tunemark
