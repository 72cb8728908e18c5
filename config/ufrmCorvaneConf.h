#pragma once

// TfrmCorvaneConf: the configuration window. Page "연결정보" holds the credentials panel and the
// connection grid, page "사업장정보" the site grid; the page tabs are hidden and the buttons move
// between them. The rules live in TConfigController; the window shows its state.

#include <QLabel>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

namespace corvane {

class TConfigController;
struct TCredentials;

// A label that reports double clicks (the image area of the credentials panel).
class TDblClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TfrmCorvaneConf : public QWidget {
    Q_OBJECT
public:
    TfrmCorvaneConf(TConfigController& controller, QWidget* parent = nullptr);

    // FormShow, run once when the window is first shown; false when the window closes at once
    // (no ProjectKind.ini).
    bool FormShow();

    void btn_CertClick();
    void Image1DblClick();
    void Button1333Click();
    void btn_AddClick();
    void GV_DBInfoCellDblClick();
    void btn_DeleteClick();
    void btn_NEXTClick();
    void Button2Click();
    void btn_DBInfoSaveClick();
    void RefreshConnectionGrid();
    void RefreshSiteGrid();
    void EnableConnectionEditing(bool enabled);

    int EditMode() const { return editMode_; }

    QStackedWidget* PageControl;
    QWidget *tab_Connection, *tab_Site;
    QGroupBox* GroupBox1;
    QLineEdit *edt_SiteKey, *edt_ID, *edt_Pass;
    QLabel *lbl_ID, *lbl_CertKey, *lbl_BSNN_NO, *lbl_BSUN_ID;
    QPushButton* btn_Cert;
    TDblClickLabel* Image1;
    QWidget* HidePanel;
    QLineEdit *E_PTL_ID, *E_CHNL_ID;
    QPlainTextEdit* Memo1;
    QPushButton* Button1333;
    QRadioButton *rb_Marlo, *rb_Orvanta;
    QTableWidget* GV_DBInfo;
    QLabel* lbl_DBCount;
    QPushButton *btn_Add, *btn_Delete, *btn_NEXT;
    QTableWidget* gv_BizNO;
    QLabel* lbl_SiteCount;
    QPushButton *btn_DBInfoSave, *Button2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void EditConnection(bool msSql);
    TCredentials PanelCredentials() const;

    TConfigController& controller_;
    int editMode_ = 0;
    bool shown_ = false;
};

} // namespace corvane
