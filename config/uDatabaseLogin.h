#pragma once

// The database login dialog ("Database Login") that guards the hidden panel: the database name
// "SystemManager", the user "System" (not editable) and a password of at most 31 characters.

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace corvane {

class TfrmDatabaseLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseLogin(QWidget* parent = nullptr);
    std::string Password() const;

    QLineEdit *edt_UserName, *edt_Password;
    QPushButton *btn_OK, *btn_Cancel;
};

} // namespace corvane
