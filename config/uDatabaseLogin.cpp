/*
 * Builds a fixed login dialog for the hidden panel. Only the password can be edited, up to 31
 * characters, and Password returns its text for the caller to check after exec accepts.
 */
#include "uDatabaseLogin.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

TfrmDatabaseLogin::TfrmDatabaseLogin(QWidget* parent) : QDialog(parent) {
    setObjectName("frmDatabaseLogin");
    setWindowTitle("Database Login");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow("Database:", new QLabel("SystemManager", this));
    edt_UserName = new QLineEdit("System", this);
    edt_UserName->setEnabled(false);
    edt_Password = new QLineEdit(this);
    edt_Password->setEchoMode(QLineEdit::Password);
    edt_Password->setMaxLength(31);
    form->addRow("User Name:", edt_UserName);
    form->addRow("Password:", edt_Password);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btn_OK = new QPushButton("OK", this);
    btn_Cancel = new QPushButton("Cancel", this);
    // The default button, so Enter in the password field accepts the dialog.
    btn_OK->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btn_OK);
    buttons->addWidget(btn_Cancel);
    layout->addLayout(buttons);
    connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Focus starts on the password because the user name is disabled.
    edt_Password->setFocus();
}

std::string TfrmDatabaseLogin::Password() const {
    return edt_Password->text().toStdString();
}

} // namespace corvane
