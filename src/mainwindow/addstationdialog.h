#pragma once

// "Add a station": the address of a stream or of a station's playlist, and a name.
#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tunemark {

// Shown through runModal(). OK is taken only for an http:// or https:// address; anything else
// keeps the dialog open with the reason under the fields.
class AddStationDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AddStationDialog(QWidget* parent = nullptr);

    QLineEdit& addressField() const { return *address_; }
    QLineEdit& nameField() const { return *name_; }
    QLabel& problemLabel() const { return *problem_; }
    QDialogButtonBox& buttons() const { return *buttons_; }
    QString address() const;
    QString name() const;

    void accept() override;

private:
    QLineEdit* address_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* problem_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace tunemark
