/*
 * Builds the configuration window as two stacked pages: one for credentials and connections, and
 * one for sites. Every button is forwarded to TConfigController, and the grids are then redrawn
 * from the controller's lists. Each grid row stores its list position in a hidden last column,
 * which ModelIndex reads back, so the code acts on the record the row shows. After the first show,
 * connection editing stays disabled until authentication succeeds. The first show runs FormShow,
 * and a missing link kind closes the window.
 */
#include "ufrmCorvaneConf.h"

#include "WizardVar.h"
#include "uConfigAccessCode.h"
#include "uConfigController.h"
#include "uCustomBase.h"
#include "uDatabaseLogin.h"
#include "uLinkKinds.h"
#include "uMessageSink.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QTableWidget* NewGrid(QWidget* parent, const QStringList& captions) {
    auto* grid = new QTableWidget(0, static_cast<int>(captions.size()), parent);
    grid->setHorizontalHeaderLabels(captions);
    // Cells are read-only because changes go through the dialogs, and single-row selection makes
    // currentRow the row acted on.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSortingEnabled(false);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    return grid;
}

void SetRow(QTableWidget* grid, int row, const std::vector<std::string>& values) {
    for (int c = 0; c < static_cast<int>(values.size()); ++c)
        grid->setItem(row, c, new QTableWidgetItem(Q(values[static_cast<size_t>(c)])));
}

// The position in the list that a row addresses (its hidden last column).
int ModelIndex(QTableWidget* grid, int row) {
    // Gives -1 when there is no current row (currentRow is -1), when the row is past the end, or
    // when the index cell is missing.
    if (row < 0 || row >= grid->rowCount())
        return -1;
    auto* item = grid->item(row, grid->columnCount() - 1);
    return item ? item->text().toInt() : -1;
}

} // namespace

void TDblClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The label's own handling runs first; doubleClicked then reaches Image1DblClick.
    QLabel::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

TfrmCorvaneConf::TfrmCorvaneConf(TConfigController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName("frmCorvaneConf");
    setWindowTitle("Corvane 연결설정");
    QFont font;
    // Fallback families for Korean text; the first one installed is used.
    font.setFamilies({"NanumGothic", "Malgun Gothic", "Noto Sans CJK KR"});
    font.setPixelSize(12);
    setFont(font);
    resize(620, 520);

    auto* root = new QVBoxLayout(this);
    PageControl = new QStackedWidget(this);
    root->addWidget(PageControl);

    // Page "연결정보".
    tab_Connection = new QWidget;
    tab_Connection->setObjectName("연결정보");
    auto* page1 = new QVBoxLayout(tab_Connection);
    GroupBox1 = new QGroupBox("Corvane 인증정보", tab_Connection);
    auto* panel = new QGridLayout(GroupBox1);
    Image1 = new TDblClickLabel(GroupBox1);
    // A small fixed area whose double-click shows or hides the PTL_ID/CHNL_ID panel.
    Image1->setFixedSize(65, 17);
    panel->addWidget(Image1, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    edt_SiteKey = new QLineEdit(GroupBox1);
    edt_ID = new QLineEdit(GroupBox1);
    edt_Pass = new QLineEdit(GroupBox1);
    edt_Pass->setEchoMode(QLineEdit::Password);
    lbl_ID = new QLabel("※ 최초생성 ID", GroupBox1);
    panel->addWidget(new QLabel("사업자번호", GroupBox1), 1, 0);
    panel->addWidget(edt_SiteKey, 1, 1);
    panel->addWidget(new QLabel("※ 주사업자번호", GroupBox1), 1, 2);
    panel->addWidget(new QLabel("ID", GroupBox1), 2, 0);
    panel->addWidget(edt_ID, 2, 1);
    panel->addWidget(lbl_ID, 2, 2);
    panel->addWidget(new QLabel("PASS", GroupBox1), 3, 0);
    panel->addWidget(edt_Pass, 3, 1);
    btn_Cert = new QPushButton("인증", GroupBox1);
    panel->addWidget(btn_Cert, 3, 2);
    lbl_CertKey = new QLabel(GroupBox1);
    lbl_BSNN_NO = new QLabel(GroupBox1);
    lbl_BSUN_ID = new QLabel(GroupBox1);
    // These labels stay hidden and only carry values between LoadCredentials, Authenticate and
    // PanelCredentials.
    for (auto* l : {lbl_CertKey, lbl_BSNN_NO, lbl_BSUN_ID})
        l->hide();
    HidePanel = new QWidget(GroupBox1);
    auto* hidden = new QHBoxLayout(HidePanel);
    E_PTL_ID = new QLineEdit(HidePanel);
    E_CHNL_ID = new QLineEdit(HidePanel);
    hidden->addWidget(new QLabel("PTL_ID", HidePanel));
    hidden->addWidget(E_PTL_ID);
    hidden->addWidget(new QLabel("CHNL_ID", HidePanel));
    hidden->addWidget(E_CHNL_ID);
    HidePanel->hide();
    panel->addWidget(HidePanel, 4, 0, 1, 3);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Button1333 = new QPushButton("URL Decode", GroupBox1);
    Memo1->hide();
    Button1333->hide();
    panel->addWidget(Memo1, 5, 0, 1, 2);
    panel->addWidget(Button1333, 5, 2);
    page1->addWidget(GroupBox1);

    auto* kinds = new QHBoxLayout;
    rb_Marlo = new QRadioButton("Marlo ", tab_Connection);
    rb_Orvanta = new QRadioButton("Marlo Orvanta", tab_Connection);
    rb_Marlo->setChecked(true);
    kinds->addWidget(rb_Marlo);
    kinds->addWidget(rb_Orvanta);
    kinds->addStretch();
    page1->addLayout(kinds);
    GV_DBInfo = NewGrid(tab_Connection, {"연결키", "별칭", "DB종류", "서버 IP", "PORT", "DB명", "ID", "PASS",
                                         "연결여부", ""});
    // Hides the link key, port, database name, ID, password and index columns, leaving alias,
    // kind, server IP and link state visible.
    for (int c : {0, 4, 5, 6, 7, 9})
        GV_DBInfo->setColumnHidden(c, true);
    page1->addWidget(GV_DBInfo);
    lbl_DBCount = new QLabel(tab_Connection);
    page1->addWidget(lbl_DBCount);
    auto* buttons1 = new QHBoxLayout;
    btn_Add = new QPushButton("추가", tab_Connection);
    btn_Delete = new QPushButton("삭제", tab_Connection);
    btn_NEXT = new QPushButton("다음", tab_Connection);
    buttons1->addWidget(btn_Add);
    buttons1->addWidget(btn_Delete);
    buttons1->addStretch();
    buttons1->addWidget(btn_NEXT);
    page1->addLayout(buttons1);
    PageControl->addWidget(tab_Connection);

    // Page "사업장정보".
    tab_Site = new QWidget;
    tab_Site->setObjectName("사업장정보");
    auto* page2 = new QVBoxLayout(tab_Site);
    gv_BizNO = NewGrid(tab_Site, {"별칭", "DB종류", "사업장", "사업자등록번호", ""});
    gv_BizNO->setColumnHidden(4, true);
    page2->addWidget(gv_BizNO);
    lbl_SiteCount = new QLabel(tab_Site);
    page2->addWidget(lbl_SiteCount);
    auto* buttons2 = new QHBoxLayout;
    Button2 = new QPushButton("이전", tab_Site);
    btn_DBInfoSave = new QPushButton("저장", tab_Site);
    buttons2->addWidget(Button2);
    buttons2->addStretch();
    buttons2->addWidget(btn_DBInfoSave);
    page2->addLayout(buttons2);
    PageControl->addWidget(tab_Site);

    connect(btn_Cert, &QPushButton::clicked, this, &TfrmCorvaneConf::btn_CertClick);
    connect(Image1, &TDblClickLabel::doubleClicked, this, &TfrmCorvaneConf::Image1DblClick);
    connect(Button1333, &QPushButton::clicked, this, &TfrmCorvaneConf::Button1333Click);
    connect(btn_Add, &QPushButton::clicked, this, &TfrmCorvaneConf::btn_AddClick);
    connect(btn_Delete, &QPushButton::clicked, this, &TfrmCorvaneConf::btn_DeleteClick);
    connect(btn_NEXT, &QPushButton::clicked, this, &TfrmCorvaneConf::btn_NEXTClick);
    connect(Button2, &QPushButton::clicked, this, &TfrmCorvaneConf::Button2Click);
    connect(btn_DBInfoSave, &QPushButton::clicked, this, &TfrmCorvaneConf::btn_DBInfoSaveClick);
    connect(GV_DBInfo, &QTableWidget::cellDoubleClicked, this, [this] { GV_DBInfoCellDblClick(); });
    connect(gv_BizNO, &QTableWidget::cellDoubleClicked, this, [this] { GV_DBInfoCellDblClick(); });

    TraceLog("trace 성공");
}

void TfrmCorvaneConf::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // shown_ limits FormShow to the first show, so showing the window again does not reload the
    // files.
    if (!shown_) {
        shown_ = true;
        // The close is queued to the event loop instead of being done inside the show event;
        // LoadProjectKind has already shown its message.
        if (!FormShow())
            QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool TfrmCorvaneConf::FormShow() {
    shown_ = true;
    PageControl->setCurrentWidget(tab_Connection);
    if (!controller_.LoadProjectKind())
        return false;
    TCredentials c;
    try {
        c = controller_.LoadCredentials();
        controller_.LoadURLs();
    } catch (const std::exception& e) {
        // The failure is shown and the form still fills. If LoadCredentials threw, c keeps its
        // defaults (empty fields, PTL_3 and CHNL_1); if only LoadURLs threw, the loaded
        // credentials stay.
        ShowMessage(e.what());
    }
    edt_SiteKey->setText(Q(c.SiteKey));
    edt_ID->setText(Q(c.ID));
    edt_Pass->setText(Q(c.Pass));
    lbl_CertKey->setText(Q(c.CertKey));
    controller_.LoadConnections();
    RefreshConnectionGrid();
    // Locked until btn_CertClick authenticates, so without it no connection can be added, edited
    // or deleted, and no sites read or saved.
    EnableConnectionEditing(false);
    if (controller_.IsPellomyKind()) {
        if (DevMode) {
            Memo1->show();
            Button1333->show();
        }
        lbl_BSNN_NO->setText(Q(c.BsnnNo));
        lbl_BSUN_ID->setText(Q(c.BsunId));
        E_PTL_ID->setText(Q(c.PtlId));
        E_CHNL_ID->setText(Q(c.ChnlId));
        // Pellomy kinds fix the Orvanta choice and disable both radios, so btn_AddClick always
        // opens the MS-SQL dialog.
        rb_Orvanta->setChecked(true);
        rb_Marlo->setEnabled(false);
        rb_Orvanta->setEnabled(false);
        lbl_ID->hide();
    }
    setWindowTitle(Q(controller_.WindowCaption()));
    GroupBox1->setTitle(Q(controller_.PanelCaption()));
    return true;
}

TCredentials TfrmCorvaneConf::PanelCredentials() const {
    TCredentials c;
    c.SiteKey = edt_SiteKey->text().toStdString();
    c.ID = edt_ID->text().toStdString();
    c.Pass = edt_Pass->text().toStdString();
    // The hidden labels are read too, so a stored certification key and business values reach
    // Authenticate.
    c.CertKey = lbl_CertKey->text().toStdString();
    c.BsnnNo = lbl_BSNN_NO->text().toStdString();
    c.BsunId = lbl_BSUN_ID->text().toStdString();
    c.PtlId = E_PTL_ID->text().toStdString();
    c.ChnlId = E_CHNL_ID->text().toStdString();
    return c;
}

void TfrmCorvaneConf::btn_CertClick() {
    TCredentials c = PanelCredentials();
    if (!controller_.Authenticate(c))
        return;
    // Authenticate filled these fields of c, and the labels keep them for the next
    // PanelCredentials.
    lbl_CertKey->setText(Q(c.CertKey));
    lbl_BSNN_NO->setText(Q(c.BsnnNo));
    lbl_BSUN_ID->setText(Q(c.BsunId));
    EnableConnectionEditing(true);
}

void TfrmCorvaneConf::Image1DblClick() {
    if (HidePanel->isVisible()) {
        HidePanel->hide();
        return;
    }
    TfrmDatabaseLogin login(this);
    // Hiding needs nothing. Showing needs the login dialog accepted and CheckAccessCode accepting
    // its password.
    if (login.exec() == QDialog::Accepted && CheckAccessCode(login.Password()))
        HidePanel->show();
}

void TfrmCorvaneConf::Button1333Click() {
    QByteArray text = Memo1->toPlainText().toUtf8();
    // Plus signs become spaces before percent-decoding, as form encoding defines; the other order
    // would turn a decoded %2B into a space. Example: a+b%2Bc becomes a b+c.
    text.replace('+', ' ');
    Memo1->setPlainText(QString::fromUtf8(QByteArray::fromPercentEncoding(text)));
}

void TfrmCorvaneConf::EnableConnectionEditing(bool enabled) {
    for (QWidget* w :
         {static_cast<QWidget*>(GV_DBInfo), static_cast<QWidget*>(btn_Add), static_cast<QWidget*>(btn_Delete),
          static_cast<QWidget*>(btn_NEXT), static_cast<QWidget*>(btn_DBInfoSave)})
        w->setEnabled(enabled);
}

void TfrmCorvaneConf::RefreshConnectionGrid() {
    const auto& list = controller_.Connections();
    GV_DBInfo->setRowCount(static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& r = *list[i];
        // ID and a masked password appear only on MS-SQL rows; a six-character password shows as
        // six asterisks.
        bool msSql = r.DB_KIND == kMsSqlDbKind;
        SetRow(GV_DBInfo, static_cast<int>(i),
               {r.LINK_KEY, r.LINK_NM, r.DB_KIND, r.IP, r.PORT, r.DB_NM, msSql ? r.ID : "",
                msSql ? std::string(r.PASS.size(), '*') : "", r.LINK_STATE, std::to_string(i)});
    }
    GV_DBInfo->resizeColumnsToContents();
    lbl_DBCount->setText(QString("%1 건").arg(list.size()));
}

void TfrmCorvaneConf::RefreshSiteGrid() {
    const auto& list = controller_.Sites();
    gv_BizNO->setRowCount(static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& s = *list[i];
        SetRow(gv_BizNO, static_cast<int>(i),
               {s.LINK_NM, s.DB_KIND, s.BIZ_NM, s.BIZ_REG_NO, std::to_string(i)});
    }
    gv_BizNO->resizeColumnsToContents();
    lbl_SiteCount->setText(QString("%1 건").arg(list.size()));
}

void TfrmCorvaneConf::EditConnection(bool msSql) {
    std::unique_ptr<TCustomBase> dialog;
    if (msSql)
        dialog = std::make_unique<TfrmMSSQL>(controller_, this);
    else
        dialog = std::make_unique<TfrmFireBird>(controller_, this);
    int index = -1;
    if (editMode_ == 1) {
        // A new record from NewConnection; SetParam copies it, so the temporary is released right
        // afterwards.
        dialog->SetParam("PARAM", *controller_.NewConnection(msSql));
    } else {
        index = ModelIndex(GV_DBInfo, GV_DBInfo->currentRow());
        // A stale or missing row index opens no dialog.
        if (index < 0 || index >= static_cast<int>(controller_.Connections().size()))
            return;
        dialog->SetParam("PARAM", *controller_.Connections()[static_cast<size_t>(index)]);
    }
    // A dialog closed without OK leaves the list unchanged.
    if (dialog->exec() != QDialog::Accepted)
        return;
    const TTbl_DB_INFO& edited = *dialog->GetParam("PARAM");
    if (editMode_ == 1) {
        // The dialog owns the edited copy and is destroyed when this method returns, so adding
        // needs a record of its own.
        auto record = std::make_unique<TTbl_DB_INFO>();
        record->Assign(edited);
        controller_.AddConnection(std::move(record));
    } else {
        controller_.ReplaceConnection(static_cast<size_t>(index), edited);
    }
    RefreshConnectionGrid();
}

void TfrmCorvaneConf::btn_AddClick() {
    // editMode_ tells EditConnection to add. It is reset to 0 afterwards so that a later call is
    // not taken as an add.
    editMode_ = 1;
    EditConnection(rb_Orvanta->isChecked());
    editMode_ = 0;
}

void TfrmCorvaneConf::GV_DBInfoCellDblClick() {
    int row = GV_DBInfo->currentRow();
    // Ignored while editing is locked or when no row is current.
    if (row < 0 || !GV_DBInfo->isEnabled())
        return;
    editMode_ = 2;
    auto* kind = GV_DBInfo->item(row, 2);
    // The kind cell picks the dialog: MS-SQL for kMsSqlDbKind, FireBird for anything else.
    EditConnection(kind && kind->text() == kMsSqlDbKind);
    editMode_ = 0;
}

void TfrmCorvaneConf::btn_DeleteClick() {
    int index = ModelIndex(GV_DBInfo, GV_DBInfo->currentRow());
    if (index < 0)
        return;
    // No is the default button, so Enter does not delete.
    auto answer = QMessageBox::warning(this, windowTitle(), Q(controller_.DeleteQuestion()),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The row's stored index, not its position in the grid, names the record to delete.
    controller_.DeleteConnection(static_cast<size_t>(index));
    RefreshConnectionGrid();
}

void TfrmCorvaneConf::btn_NEXTClick() {
    bool ok = controller_.LoadSites();
    // Refreshed even on failure, so the grid shows the emptied site list; the page switches only
    // when LoadSites succeeds.
    RefreshSiteGrid();
    if (ok)
        PageControl->setCurrentWidget(tab_Site);
}

void TfrmCorvaneConf::Button2Click() {
    PageControl->setCurrentWidget(tab_Connection);
}

void TfrmCorvaneConf::btn_DBInfoSaveClick() {
    // When Save fails, the window stays open with the failures already shown, so the values can be
    // corrected.
    if (controller_.Save())
        close();
}

} // namespace corvane
