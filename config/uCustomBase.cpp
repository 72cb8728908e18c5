/*
 * Builds the connection dialogs on a shared base. Each dialog edits its own TTbl_DB_INFO copy,
 * filled by SetParam and shown in QLineEdits bound to fields through member pointers. It closes
 * with OK only when the controller confirms that the copy connects. Subclasses choose the fields,
 * which of them are shown and written back, and whether a failed test shows the driver's message.
 */
#include "uCustomBase.h"

#include "WizardVar.h"
#include "uConfigController.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

TCustomBase::TCustomBase(TConfigController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller), record_(std::make_unique<TTbl_DB_INFO>()) {
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    btn_DBLink = new QPushButton("확인", this);
    btn_DBLink->setObjectName("btn_DBLink");
    // Not an auto-default button, so Enter in an edit moves the focus (see AddBoundEdit) instead
    // of running the connection test.
    btn_DBLink->setAutoDefault(false);
    layout->addWidget(btn_DBLink, 0, Qt::AlignRight);
    connect(btn_DBLink, &QPushButton::clicked, this, &TCustomBase::btn_DBLinkClick);
}

void TCustomBase::SetParam(const std::string& name, const TTbl_DB_INFO& record) {
    // Any name other than PARAM is ignored, and the copy stays as it was.
    if (name != "PARAM")
        return;
    record_->Assign(record);
    TraceLog("FDB_INFO : " + record_->DumpText());
}

TTbl_DB_INFO* TCustomBase::GetParam(const std::string& name) {
    return name == "PARAM" ? record_.get() : nullptr;
}

QLineEdit* TCustomBase::AddBoundEdit(const QString& label, std::string TTbl_DB_INFO::*field, bool visible,
                                     bool writesBack) {
    auto* edit = new QLineEdit(this);
    if (visible)
        form_->addRow(label, edit);
    else
        edit->hide();
    bindings_.push_back({edit, field});
    // Edits without write-back (the hidden key and kind fields, plus FireBird's database, ID and
    // password) never change the copy, so those fields keep what SetParam gave.
    if (writesBack)
        connect(edit, &QLineEdit::textChanged, this,
                [this, field](const QString& text) { (*record_).*field = text.toStdString(); });
    // Enter moves on to the next field instead of closing the dialog.
    connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    return edit;
}

void TCustomBase::showEvent(QShowEvent* event) {
    for (const auto& b : bindings_) {
        // Signals are blocked while filling, so setting the text is not taken as a user edit and
        // written back into the copy.
        QSignalBlocker block(b.Edit);
        b.Edit->setText(QString::fromStdString((*record_).*(b.Field)));
    }
    QDialog::showEvent(event);
}

void TCustomBase::btn_DBLinkClick() {
    // On failure the dialog stays open with the copy as edited; ConfirmConnection shows why.
    if (controller_.ConfirmConnection(*record_, showDriverMessage_))
        accept();
}

TfrmMSSQL::TfrmMSSQL(TConfigController& controller, QWidget* parent) : TCustomBase(controller, parent) {
    setObjectName("frmMSSQL");
    setWindowTitle("MS-SQL 설정정보");
    showDriverMessage_ = true;
    edt_LinkNM = AddBoundEdit("별칭*", &TTbl_DB_INFO::LINK_NM, true, true);
    edt_IP = AddBoundEdit("서버 IP*", &TTbl_DB_INFO::IP, true, true);
    edt_Port = AddBoundEdit("서버 포트", &TTbl_DB_INFO::PORT, true, true);
    edt_DB_NM = AddBoundEdit("데이터베이스*", &TTbl_DB_INFO::DB_NM, true, true);
    edt_ID = AddBoundEdit("DB 아이디", &TTbl_DB_INFO::ID, true, true);
    edt_Pass = AddBoundEdit("DB 패스워드", &TTbl_DB_INFO::PASS, true, true);
    edt_Pass->setEchoMode(QLineEdit::Password);
    edt_LinkKey = AddBoundEdit("", &TTbl_DB_INFO::LINK_KEY, false, false);
    edt_DB_Kind = AddBoundEdit("", &TTbl_DB_INFO::DB_KIND, false, false);
}

TfrmFireBird::TfrmFireBird(TConfigController& controller, QWidget* parent) : TCustomBase(controller, parent) {
    setObjectName("frmFireBird");
    setWindowTitle("FireBird 연결설정");
    edt_LinkNM = AddBoundEdit("연결명", &TTbl_DB_INFO::LINK_NM, true, true);
    edt_IP = AddBoundEdit("IP", &TTbl_DB_INFO::IP, true, true);
    edt_Port = AddBoundEdit("PORT", &TTbl_DB_INFO::PORT, true, true);
    edt_LinkKey = AddBoundEdit("", &TTbl_DB_INFO::LINK_KEY, false, false);
    edt_DB_Kind = AddBoundEdit("", &TTbl_DB_INFO::DB_KIND, false, false);
    edt_DB_NM = AddBoundEdit("", &TTbl_DB_INFO::DB_NM, false, false);
    edt_ID = AddBoundEdit("", &TTbl_DB_INFO::ID, false, false);
    edt_Pass = AddBoundEdit("", &TTbl_DB_INFO::PASS, false, false);
}

} // namespace corvane
