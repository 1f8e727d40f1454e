/*
 * Builds a small form by hand and checks its address field before the dialog may close. The
 * constructor wires OK to accept(), which either shows a problem text or lets QDialog finish. The
 * caller reads address() and name() after the dialog was accepted; both read the fields afresh.
 */
#include "mainwindow/addstationdialog.h"

#include "query/ownstationlookup.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tunemark {

AddStationDialog::AddStationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("addStationDialog"));
    setWindowTitle(QStringLiteral("Add a station"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("The address of the station's stream, or of its PLS or M3U playlist:"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("stationAddressField"));
    address_->setPlaceholderText(QStringLiteral("https://radio.example.org/live.mp3"));
    address_->setMinimumWidth(320);
    form->addRow(QStringLiteral("&Address:"), address_);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("stationNameField"));
    name_->setPlaceholderText(QStringLiteral("The name the station gives"));
    name_->setMaxLength(200);
    form->addRow(QStringLiteral("&Name:"), name_);
    layout->addLayout(form);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("addStationProblem"));
    // Characters such as < and & in a problem text show as they are, never as markup.
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    // A hidden label takes no room in the layout, so the form stays compact until accept() shows a
    // problem.
    problem_->hide();
    layout->addWidget(problem_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &AddStationDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &AddStationDialog::reject);
    layout->addWidget(buttons_);
    // textEdited comes only from the person's editing, not from setText(), so an old problem goes
    // at the first change.
    connect(address_, &QLineEdit::textEdited, problem_, &QLabel::hide);
}

QString AddStationDialog::address() const {
    return address_->text().trimmed();
}

// Empty when the field is blank or holds only spaces.
QString AddStationDialog::name() const {
    return name_->text().trimmed();
}

void AddStationDialog::accept() {
    const QString problem = ownStationAddressProblem(address_->text());
    if (!problem.isEmpty()) {
        problem_->setText(problem);
        problem_->show();
        address_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Only this call closes the dialog with Accepted; the early return above leaves it running.
    QDialog::accept();
}

} // namespace tunemark
