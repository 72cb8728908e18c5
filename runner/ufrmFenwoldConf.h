#pragma once

// The settings window of a Fenwold installation: where the Fenwold link server and the dealer's
// ERP are and which dealer this installation is. Saving checks both connections, writes
// "ini/Fenwoldinfo.ini" and prepares the ERP for the link (the link server in FW_TXNCONNCD, the
// ERP's Fenwold option and its three menu screens).

#include <QDialog>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace corvane {

class TWizardDataModule;

class TfrmFenwoldConf : public QDialog {
    Q_OBJECT
public:
    // Outer size 535 x 299 with the classic caption and border of 30 pixels.
    static constexpr int kClientWidth = 535;
    static constexpr int kClientHeight = 269;

    static constexpr const char* kBadLinkServerMessage = "입력하신 연동서버 정보는 올바르지 않습니다.";
    static constexpr const char* kBadErpServerMessage =
        "입력하신 Marlo Orvanta 서버 정보는 올바르지 않습니다.";
    static constexpr const char* kSavedMessage = "저장하였습니다";
    // Followed by the cause.
    static constexpr const char* kFileNotSavedMessage = "설정 파일을 저장하지 못했습니다: ";
    static constexpr const char* kErpNotPreparedMessage =
        "Marlo Orvanta 서버에 연동 설정을 반영하지 못했습니다: ";

    // Works on the program's shared data module: its two SQL Server connections stay open after a save.
    explicit TfrmFenwoldConf(TWizardDataModule& dataModule, QWidget* parent = nullptr);

    QTabWidget* PageControl;
    QWidget* TabSheet1; // "연결정보"
    QGroupBox* GroupBox1;
    QLineEdit* edt_IP;
    QLineEdit* edt_Port;
    QLineEdit* edt_DB_NM;
    QLineEdit* edt_ID;
    QLineEdit* edt_Pass;
    QGroupBox* GroupBox2;
    QLineEdit* edt_IP2;
    QLineEdit* edt_Port2;
    QLineEdit* edt_DB_NM2;
    QLineEdit* edt_ID2;
    QLineEdit* edt_Pass2;
    QLabel* Label11;
    QLineEdit* edt_TXNCONNCD;
    QPushButton* btn_Save;

public slots:
    // Connects both databases, saves the settings file and prepares the ERP; closes the window
    // when all went well, otherwise shows why and stays open.
    void btn_SaveClick();
    // Fills the fields from "ini/Fenwoldinfo.ini"; a stored agency code can no longer be changed here.
    void LoadSettings();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    // The link server in FW_TXNCONNCD, the Fenwold option and the menu screens, in one transaction
    // on the ERP connection. Raises with the cause after rolling back.
    void PrepareErpDatabase();

    TWizardDataModule& dm_;
};

} // namespace corvane
