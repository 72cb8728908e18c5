#pragma once

// The common base of the program's dialogs: a dialog receives the record it edits with
// SetParam("PARAM", record) and hands it back with GetParam("PARAM"). The connection dialogs edit
// their own copy, so a dialog closed without OK leaves the caller's record as it was.

#include "uTbl_DB_Info.h"

#include <QDialog>
#include <memory>
#include <string>

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace corvane {

class TConfigController;

class TCustomBase : public QDialog {
    Q_OBJECT
public:
    TCustomBase(TConfigController& controller, QWidget* parent);

    // The dialog keeps a copy of record; the record itself is never changed.
    virtual void SetParam(const std::string& name, const TTbl_DB_INFO& record);
    // The edited copy ("PARAM"); nullptr for any other name.
    virtual TTbl_DB_INFO* GetParam(const std::string& name);

    QPushButton* btn_DBLink;

protected:
    // An edit bound to a field of the copy: filled when the dialog shows; every change is written
    // into the copy unless the edit only shows the field.
    QLineEdit* AddBoundEdit(const QString& label, std::string TTbl_DB_INFO::*field, bool visible,
                            bool writesBack);
    void showEvent(QShowEvent* event) override;
    // btn_DBLinkClick: tests the copy; closes with OK when it connects.
    void btn_DBLinkClick();

    TConfigController& controller_;
    std::unique_ptr<TTbl_DB_INFO> record_;
    QFormLayout* form_;
    // MS-SQL shows the driver's message when the test fails.
    bool showDriverMessage_ = false;

private:
    struct Binding {
        QLineEdit* Edit;
        std::string TTbl_DB_INFO::*Field;
    };
    std::vector<Binding> bindings_;
};

// "MS-SQL 설정정보": the connection to an Orvanta database.
class TfrmMSSQL : public TCustomBase {
    Q_OBJECT
public:
    TfrmMSSQL(TConfigController& controller, QWidget* parent = nullptr);
    QLineEdit *edt_LinkNM, *edt_IP, *edt_Port, *edt_DB_NM, *edt_ID, *edt_Pass, *edt_LinkKey, *edt_DB_Kind;
};

// "FireBird 연결설정": the connection to a Marlo server.
class TfrmFireBird : public TCustomBase {
    Q_OBJECT
public:
    TfrmFireBird(TConfigController& controller, QWidget* parent = nullptr);
    QLineEdit *edt_LinkNM, *edt_IP, *edt_Port, *edt_LinkKey, *edt_DB_Kind, *edt_DB_NM, *edt_ID, *edt_Pass;
};

} // namespace corvane
