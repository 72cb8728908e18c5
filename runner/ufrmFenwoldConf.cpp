#include "ufrmFenwoldConf.h"

#include "WizardVar.h"
#include "Working_Module.h"
#include "uConnectionEndpoint.h"
#include "uConnectionString.h"
#include "uMessageSink.h"
#include "uSecretMask.h"
#include "uSettingsCatalog.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace corvane {
namespace {

QFont BaseFont() {
    QFont font;
    font.setFamilies({"NanumGothic", "Malgun Gothic", "Noto Sans CJK KR"});
    font.setPixelSize(12);
    return font;
}

// The five fields of one server, under their labels.
void AddServerFields(QGroupBox* box, QLineEdit*& ip, QLineEdit*& port, QLineEdit*& dbName, QLineEdit*& id,
                     QLineEdit*& pass, const QString& suffix) {
    const char* captions[] = {"서버 IP", "서버 포트", "데이터베이스", "DB 아이디", "DB 패스워드"};
    const char* names[] = {"edt_IP", "edt_Port", "edt_DB_NM", "edt_ID", "edt_Pass"};
    QLineEdit** edits[] = {&ip, &port, &dbName, &id, &pass};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(captions[i], box);
        label->setGeometry(12, 24 + i * 27, 80, 21);
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QString(names[i]) + suffix);
        edit->setGeometry(96, 24 + i * 27, 140, 21);
        *edits[i] = edit;
    }
    pass->setEchoMode(QLineEdit::Password);
}

FenwoldServerSettings ServerOf(QLineEdit* ip, QLineEdit* port, QLineEdit* dbName, QLineEdit* id,
                               QLineEdit* pass) {
    FenwoldServerSettings s;
    s.IP = ip->text().toStdString();
    s.PORT = port->text().toStdString();
    s.DB_NM = dbName->text().toStdString();
    s.ID = id->text().toStdString();
    s.PASS = pass->text().toStdString();
    return s;
}

} // namespace

TfrmFenwoldConf::TfrmFenwoldConf(TWizardDataModule& dataModule, QWidget* parent)
    : QDialog(parent), dm_(dataModule) {
    CreateComponents();
    TraceLog("trace 성공");
}

void TfrmFenwoldConf::CreateComponents() {
    setFont(BaseFont());
    setFixedSize(kClientWidth, kClientHeight);
    setWindowTitle("Fenwald 연결설정");
    setModal(true);

    PageControl = new QTabWidget(this);
    PageControl->setGeometry(0, 0, kClientWidth, kClientHeight);
    PageControl->tabBar()->hide();
    PageControl->setDocumentMode(true);
    TabSheet1 = new QWidget;
    TabSheet1->setAutoFillBackground(true);
    QPalette white = TabSheet1->palette();
    white.setColor(QPalette::Window, Qt::white);
    TabSheet1->setPalette(white);
    PageControl->addTab(TabSheet1, "연결정보");

    GroupBox1 = new QGroupBox("연동서버 정보", TabSheet1);
    GroupBox1->setGeometry(12, 12, 248, 166);
    AddServerFields(GroupBox1, edt_IP, edt_Port, edt_DB_NM, edt_ID, edt_Pass, "");
    GroupBox2 = new QGroupBox("Marlo Orvanta 서버 정보", TabSheet1);
    GroupBox2->setGeometry(275, 12, 248, 166);
    AddServerFields(GroupBox2, edt_IP2, edt_Port2, edt_DB_NM2, edt_ID2, edt_Pass2, "2");

    Label11 = new QLabel("대리점 코드", TabSheet1);
    Label11->setGeometry(24, 196, 80, 21);
    edt_TXNCONNCD = new QLineEdit(TabSheet1);
    edt_TXNCONNCD->setObjectName("edt_TXNCONNCD");
    edt_TXNCONNCD->setGeometry(108, 196, 140, 21);

    btn_Save = new QPushButton("저장", TabSheet1);
    btn_Save->setObjectName("btn_Save");
    btn_Save->setGeometry(448, 226, 75, 25);
    btn_Save->setAutoDefault(false);
    connect(btn_Save, &QPushButton::clicked, this, &TfrmFenwoldConf::btn_SaveClick);

    for (QLineEdit* e : {edt_IP, edt_Port, edt_DB_NM, edt_ID, edt_Pass, edt_IP2, edt_Port2, edt_DB_NM2,
                         edt_ID2, edt_Pass2, edt_TXNCONNCD})
        e->installEventFilter(this);
}

void TfrmFenwoldConf::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PageControl->setCurrentIndex(0);
    edt_IP->setFocus();
    LoadSettings();
}

// Enter moves on to the next field, as Tab does.
bool TfrmFenwoldConf::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(watched, &tab);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFenwoldConf::LoadSettings() {
    FenwoldInfoSettings info;
    try {
        info = ReadFenwoldInfo();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
    auto fill = [](const FenwoldServerSettings& s, QLineEdit* ip, QLineEdit* port, QLineEdit* dbName,
                   QLineEdit* id, QLineEdit* pass) {
        ip->setText(QString::fromStdString(s.IP));
        port->setText(QString::fromStdString(s.PORT));
        dbName->setText(QString::fromStdString(s.DB_NM));
        id->setText(QString::fromStdString(s.ID));
        pass->setText(QString::fromStdString(s.PASS));
    };
    edt_TXNCONNCD->setText(QString::fromStdString(info.TXNCONNCD));
    fill(info.LinkServer, edt_IP, edt_Port, edt_DB_NM, edt_ID, edt_Pass);
    fill(info.ErpServer, edt_IP2, edt_Port2, edt_DB_NM2, edt_ID2, edt_Pass2);
    // Once stored, the agency code is the installation's identity at the firm.
    edt_TXNCONNCD->setEnabled(edt_TXNCONNCD->text().isEmpty());
}

void TfrmFenwoldConf::btn_SaveClick() {
    FenwoldInfoSettings info;
    info.TXNCONNCD = edt_TXNCONNCD->text().toStdString();
    info.LinkServer = ServerOf(edt_IP, edt_Port, edt_DB_NM, edt_ID, edt_Pass);
    info.ErpServer = ServerOf(edt_IP2, edt_Port2, edt_DB_NM2, edt_ID2, edt_Pass2);
    // A port such as "30x5" would only fail later, with the driver's word for a missing host.
    for (const auto* server : {&info.LinkServer, &info.ErpServer})
        if (auto portError = PortError(server->PORT); !portError.empty()) {
            ShowMessage(portError);
            return;
        }

    if (!dm_.ConnectErpDatabase(EndpointOf(info.LinkServer))) {
        ShowMessage(kBadLinkServerMessage);
        return;
    }
    if (!dm_.ConnectSecondDatabase(EndpointOf(info.ErpServer))) {
        ShowMessage(kBadErpServerMessage);
        return;
    }
    try {
        WriteFenwoldInfo(info);
    } catch (const std::exception& e) {
        TraceLog(e.what());
        ShowMessage(kFileNotSavedMessage + MaskSecrets(e.what()));
        return;
    }
    try {
        PrepareErpDatabase();
    } catch (const std::exception& e) {
        TraceLog(e.what());
        ShowMessage(kErpNotPreparedMessage + MaskSecrets(e.what()));
        return;
    }
    ShowMessage(kSavedMessage);
    accept();
}

void TfrmFenwoldConf::PrepareErpDatabase() {
    auto& conn = dm_.ADOConnectionD1;
    auto& q = dm_.ADOQueryD1;
    const std::string code = edt_TXNCONNCD->text().toStdString();
    conn.StartTransaction();
    try {
        q.SetSQL("SELECT COUNT(*) AS CNT FROM FW_TXNCONNCD WHERE TXNCONNCD = :code");
        q.ParamText("code", code);
        q.Open();
        bool exists = q.IntegerByName("CNT") > 0;
        q.Close();
        if (!exists) {
            q.SetSQL("INSERT INTO FW_TXNCONNCD (TXNCONNCD, BITCHK_DT) VALUES (:code, getdate())");
            q.ParamText("code", code);
            q.ExecSQL();
        }
        // The password is set as "PASS = <value>", the form the trace masks.
        q.SetSQL("UPDATE FW_TXNCONNCD SET IP = :ip, PORT = :port, DB_NM = :db, ID = :id, PASS = :pass, "
                 "BITCHK_DT = getdate() WHERE TXNCONNCD = :code");
        q.ParamText("ip", edt_IP->text().toStdString())
            .ParamText("port", edt_Port->text().toStdString())
            .ParamText("db", edt_DB_NM->text().toStdString())
            .ParamText("id", edt_ID->text().toStdString())
            .ParamText("pass", edt_Pass->text().toStdString())
            .ParamText("code", code);
        q.ExecSQL();

        // Fenwold 사용함으로 설정
        q.SetSQL("UPDATE BA_SYS_CFG SET CFG_VAL = 'Y' WHERE MNG_GB = 'S0' AND CFG_GB = 'CFG0000' "
                 "AND CFG_ID = '0000000000' AND CFG_CD = '050'");
        q.ExecSQL();

        // Fenwold 메뉴셋팅
        for (auto [node, classNm] : {std::pair{"10105", "TfSB03A000701"}, std::pair{"10107", "TfSB03A000702"},
                                     std::pair{"10112", "TfSB03A000703"}}) {
            q.SetSQL("UPDATE BA_MENU_BASE SET CLASS_NM = :cls WHERE NODE_ID = :node");
            q.ParamText("cls", classNm).ParamText("node", node);
            q.ExecSQL();
        }
        conn.Commit();
    } catch (...) {
        try {
            if (conn.InTransaction())
                conn.Rollback();
        } catch (const std::exception& e) {
            TraceLog(std::string("Fenwold 설정 롤백 실패: ") + e.what());
        }
        throw;
    }
}

} // namespace corvane
