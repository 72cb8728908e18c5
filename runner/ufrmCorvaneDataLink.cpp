#include "ufrmCorvaneDataLink.h"

#include "WizardVar.h"
#include "uClock.h"
#include "uMessageSink.h"
#include "uModuleFactory.h"
#include "uSettingsCatalog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QDate ToQDate(TLinkDate d) {
    return QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                 static_cast<int>(static_cast<unsigned>(d.day())));
}

TLinkDate FromQDate(const QDate& d) {
    return TLinkDate{std::chrono::year{d.year()}, std::chrono::month{static_cast<unsigned>(d.month())},
                     std::chrono::day{static_cast<unsigned>(d.day())}};
}

QFont BaseFont(int pixelSize) {
    QFont font;
    font.setFamilies({"NanumGothic", "Malgun Gothic", "Noto Sans CJK KR"});
    font.setPixelSize(pixelSize);
    return font;
}

// The program's icon, drawn rather than shipped as a file.
QIcon MainIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x5f, 0xbf));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = BaseFont(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "C");
    painter.end();
    return QIcon(pixmap);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, int width = -1, int height = -1) {
    auto* label = new QLabel(text, parent);
    label->setFont(BaseFont(12));
    if (width < 0) {
        label->adjustSize();
        label->move(left, top);
    } else {
        label->setGeometry(left, top, width, height);
    }
    return label;
}

} // namespace

void TLinkLabel::enterEvent(QEnterEvent* event) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    emit clicked();
}

TfrmCorvaneDataLink::TfrmCorvaneDataLink(TRunnerWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)) {
    CreateComponents();
    FormCreate();
}

TfrmCorvaneDataLink::~TfrmCorvaneDataLink() {
    Timer1->stop();
    if (tray_)
        tray_->hide();
    if (link_) {
        TModuleFactory::UnloadModule(link_);
        ModuleLoaded = false;
    }
}

void TfrmCorvaneDataLink::CreateComponents() {
    setFont(BaseFont(12));
    setFixedSize(kClientWidth, kCollapsedHeight);
    setWindowTitle("Corvane 연동");
    setWindowIcon(MainIcon());

    Label3 = MakeLabel(this, "연동간격", 21, 21, 65, 13);
    medt_Timer = new QLineEdit(this);
    medt_Timer->setObjectName("medt_Timer");
    medt_Timer->setGeometry(96, 16, 111, 21);
    medt_Timer->setMaxLength(2);
    medt_Timer->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9 ]{0,2}"), medt_Timer));
    medt_Timer->installEventFilter(this);
    Label1 = MakeLabel(this, "분", 221, 21, 65, 13);
    CheckBox1 = new QCheckBox("기간전체", this);
    CheckBox1->setGeometry(291, 20, 73, 17);
    CheckBox1->setChecked(true);
    Label4 = MakeLabel(this, "연동기간", 21, 43, 65, 17);
    dt_Start = new QDateEdit(this);
    dt_Start->setGeometry(96, 40, 121, 21);
    dt_Start->setDisplayFormat("yyyy-MM-dd");
    dt_Start->setCalendarPopup(true);
    Label2 = MakeLabel(this, "~", 224, 48);
    dt_End = new QDateEdit(this);
    dt_End->setGeometry(240, 40, 121, 21);
    dt_End->setDisplayFormat("yyyy-MM-dd");
    dt_End->setCalendarPopup(true);

    btn_LinkConfig = new QPushButton("연동설정", this);
    btn_LinkConfig->setGeometry(384, 7, 75, 25);
    btn_LinkStart = new QPushButton("연동시작", this);
    btn_LinkStart->setGeometry(384, 39, 75, 25);
    btn_BatchInput = new QPushButton("일괄연동", this);
    btn_BatchInput->setGeometry(384, 71, 75, 25);

    lbl_Success = new QLabel(kStatusWaiting, this);
    lbl_Success->setGeometry(19, 75, 342, 20);
    QFont statusFont = BaseFont(13);
    statusFont.setBold(true);
    lbl_Success->setFont(statusFont);
    lbl_Success->setStyleSheet("color: red;");

    Label7 = new TLinkLabel("자세히>>", this);
    Label7->setFont(BaseFont(12));
    Label7->setStyleSheet("color: blue;");
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->setGeometry(309, 79, 53, 12);
    Label7->adjustSize();
    Label7->raise();

    Panel1 = new QWidget(this);
    Panel1->setGeometry(8, 104, 457, 267);
    re_LinkResult = new QTextEdit(Panel1);
    re_LinkResult->setGeometry(16, 24, 433, 185);
    re_LinkResult->setReadOnly(true);
    re_LinkResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Label5 = MakeLabel(Panel1,
                       QString("※ 연동실패가 지속적으로 발생할 경우에는 Corvane 고객센터(") +
                           kCustomerCentrePhone + ")로 ",
                       16, 211, 449, 13);
    Label6 = MakeLabel(Panel1, "    문의주시기 바랍니다. ", 16, 227);
    lbl_MAXDay = MakeLabel(Panel1, kMaxPeriodMessage, 18, 243);
    lbl_MAXDay->setStyleSheet("color: blue;");
    lbl_MAXDay->hide();
    Panel1->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(60000);

    tray_ = new QSystemTrayIcon(MainIcon(), this);
    auto* trayMenu = new QMenu(this);
    trayMenu->addAction("열기", this, &TfrmCorvaneDataLink::RestoreFromTray);
    tray_->setContextMenu(trayMenu);

    connect(btn_LinkStart, &QPushButton::clicked, this, &TfrmCorvaneDataLink::btn_LinkStartClick);
    connect(btn_BatchInput, &QPushButton::clicked, this, &TfrmCorvaneDataLink::btn_BatchInputClick);
    connect(btn_LinkConfig, &QPushButton::clicked, this, &TfrmCorvaneDataLink::btn_LinkConfigClick);
    connect(Label7, &TLinkLabel::clicked, this, &TfrmCorvaneDataLink::Label7Click);
    connect(Timer1, &QTimer::timeout, this, &TfrmCorvaneDataLink::Timer1Timer);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            RestoreFromTray();
    });
}

void TfrmCorvaneDataLink::FormCreate() {
    bool loaded = false;
    try {
        loaded =
            TModuleFactory::LoadModule(options_.LibraryName, kCorvaneLinkClass, link_, IID_ICorvane_Link);
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        linkRun_.SetLoadCause(ModuleLoadCause(options_.LibraryName));
        return;
    }
    if (!loaded) {
        TraceLog("dll로딩 실패");
        linkRun_.SetLoadCause(ModuleLoadCause(options_.LibraryName));
        return;
    }
    linkRun_.SetLink(link_);
    // A long run shows where it is instead of looking frozen.
    linkRun_.SetStepListener([this](const std::string& site, const std::string& step) {
        SetStatus(ProgressStatusText(site, step));
    });
    ModuleLoaded = true;

    std::vector<const char*> argv;
    for (const auto& a : options_.Arguments)
        argv.push_back(a.c_str());
    ApplyCommandSwitches(static_cast<int>(argv.size()), argv.data(), true);

    QCoreApplication::setApplicationName("Corvane 연동");
    TraceLog("trace 성공");
}

void TfrmCorvaneDataLink::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing sets the window up; coming back from the notification area keeps what
    // the user entered.
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

void TfrmCorvaneDataLink::FormShow() {
    Panel1->hide();
    setFixedSize(kClientWidth, kCollapsedHeight);

    auto now = Now();
    dt_Start->setDate(ToQDate(LocalDate(now - std::chrono::days(7))));
    dt_End->setDate(ToQDate(LocalDate(now)));

    medt_Timer->setText("5");
    kindCaption_ = "Corvane";
    RestartTimer();
    ShowRunLog();
    LoadLinkKind();

    const std::string& kind = linkRun_.LinkKind();
    if (IsPellomyKind(kind)) {
        btn_BatchInput->hide();
        Label5->hide();
        Label6->hide();
        lbl_MAXDay->show();
    } else if (kind == kFenwoldLink) {
        for (QWidget* w :
             {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(Label4), static_cast<QWidget*>(Label2),
              static_cast<QWidget*>(dt_Start), static_cast<QWidget*>(dt_End),
              static_cast<QWidget*>(btn_BatchInput), static_cast<QWidget*>(lbl_MAXDay),
              static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label6)})
            w->hide();
    }
    kindCaption_ = KindCaptionFor(kind);
    setWindowTitle(Q(kindCaption_ + " 연동"));
}

bool TfrmCorvaneDataLink::LoadLinkKind() {
    if (!ProjectKindFileExists()) {
        ShowMessage(ProjectKindFileName() + kNoProjectKindMessage);
        closeRequested_ = true;
        QTimer::singleShot(0, this, &QWidget::close);
        return false;
    }
    try {
        linkRun_.SetLinkKind(ReadProjectKind());
    } catch (const std::exception& e) {
        // A damaged file: say so and run the default link, as the library does.
        ShowMessage(e.what());
    }
    return true;
}

bool TfrmCorvaneDataLink::RestartTimer() {
    Timer1->stop();
    bool ok = false;
    QString text = medt_Timer->text();
    int minutes = text.trimmed().toInt(&ok);
    if (!ok) {
        ShowMessage("'" + text.toStdString() + "'은(는) 올바른 정수 값이 아닙니다.");
        return false;
    }
    // The field may still hold what the user is typing ("0", "3") when a tick comes; a timer of
    // zero minutes would start the next run as soon as one ends, so the least interval holds here
    // too.
    minutes = std::max(minutes, kMinIntervalMinutes);
    Timer1->setInterval(minutes * 60000);
    linkRun_.SetIntervalMinutes(minutes);
    Timer1->start();
    return true;
}

void TfrmCorvaneDataLink::medt_TimerExit() {
    bool ok = false;
    QString text = medt_Timer->text();
    int minutes = text.trimmed().toInt(&ok);
    if (!ok) {
        ShowMessage("'" + text.toStdString() + "'은(는) 올바른 정수 값이 아닙니다.");
        return;
    }
    if (minutes < kMinIntervalMinutes) {
        ShowMessage(MinIntervalMessage());
        medt_Timer->setText(QString::number(kMinIntervalMinutes));
    }
    RestartTimer();
}

bool TfrmCorvaneDataLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == medt_Timer && event->type() == QEvent::FocusOut && FocusMovedWithinWindow())
        medt_TimerExit();
    return QWidget::eventFilter(watched, event);
}

bool TfrmCorvaneDataLink::FocusMovedWithinWindow() const {
    // Only another control of this window leaves the field. Switching to another application or
    // window, or a popup, takes the focus too; counting those would restart the countdown at every
    // switch and so put the scheduled run off for as long as the user keeps switching. The widget
    // that gets the focus is already set when the field hears of the loss.
    const QWidget* next = QApplication::focusWidget();
    return next && next != medt_Timer && next->window() == window();
}

void TfrmCorvaneDataLink::Timer1Timer() {
    btn_LinkStartClick();
}

void TfrmCorvaneDataLink::SetButtonsEnabled(bool enabled) {
    btn_LinkConfig->setEnabled(enabled);
    btn_LinkStart->setEnabled(enabled);
    btn_BatchInput->setEnabled(enabled);
}

void TfrmCorvaneDataLink::SetStatus(const std::string& text) {
    lbl_Success->setText(Q(text));
    lbl_Success->repaint();
}

void TfrmCorvaneDataLink::btn_LinkStartClick() {
    if (PeriodTooLong(FromQDate(dt_Start->date()), FromQDate(dt_End->date()))) {
        ShowMessage(kMaxPeriodMessage);
        return;
    }
    if (!RestartTimer())
        return;
    Timer1->stop();
    SetButtonsEnabled(false);
    SetStatus(kStatusRunning);
    try {
        TLinkDates dates = LinkDatesFor(linkRun_.LinkKind(), CheckBox1->isChecked(),
                                        dt_Start->text().toStdString(), dt_End->text().toStdString());
        if (!ModuleLoaded || !linkRun_.Loaded()) {
            auto outcome = linkRun_.RunWithoutLibrary();
            SetStatus(outcome.Status);
            if (outcome.RunLogLoaded)
                FillRunLog();
        } else {
            auto outcome = linkRun_.Run(dates, DevMode);
            SetStatus(outcome.Status);
            if (outcome.RunLogLoaded)
                FillRunLog();
        }
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
    SetButtonsEnabled(true);
    Timer1->start();
}

void TfrmCorvaneDataLink::btn_BatchInputClick() {
    if (!IsDefaultKind(linkRun_.LinkKind()))
        return;
    SetButtonsEnabled(false);
    SetStatus(kStatusRunning);
    try {
        TLinkDates dates;
        if (!CheckBox1->isChecked())
            dates = {dt_Start->text().toStdString(), dt_End->text().toStdString()};
        if (!ModuleLoaded || !linkRun_.Loaded()) {
            SetStatus(StatusText(kStatusNotLoaded));
        } else {
            auto outcome = linkRun_.RunBatch(dates, DevMode);
            SetStatus(outcome.Status);
            if (outcome.Ok)
                btn_LinkStartClick();
        }
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
    SetButtonsEnabled(true);
}

void TfrmCorvaneDataLink::btn_LinkConfigClick() {
    if (linkRun_.LinkKind() == kFenwoldLink) {
        if (fenwoldSettings_)
            fenwoldSettings_();
        else
            ShowMessage("Fenwold 연결설정 창을 열 수 없습니다.");
        return;
    }
    std::string program = ResolveProgramFile(options_.ConfigProgramName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec)) {
        ShowMessage("연동설정 프로그램이 없습니다: " + program);
        return;
    }
    if (!QProcess::startDetached(Q(program), {}))
        ShowMessage("연동설정 프로그램을 시작할 수 없습니다: " + program);
}

bool TfrmCorvaneDataLink::ShowRunLog() {
    if (!linkRun_.LoadRunLog())
        return false;
    FillRunLog();
    return true;
}

void TfrmCorvaneDataLink::FillRunLog() {
    re_LinkResult->clear();
    if (!linkRun_.RunLines())
        return;
    QStringList lines;
    for (const auto& line : *linkRun_.RunLines())
        lines << Q(line);
    re_LinkResult->setPlainText(lines.join('\n'));
}

void TfrmCorvaneDataLink::Label7Click() {
    if (Panel1->isVisible()) {
        Panel1->hide();
        setFixedSize(kClientWidth, kCollapsedHeight);
    } else {
        Panel1->show();
        setFixedSize(kClientWidth, kExpandedHeight);
    }
}

std::string TfrmCorvaneDataLink::TrayTip() const {
    return kindCaption_ + " 연동 Application이 동작 중입니다.";
}

void TfrmCorvaneDataLink::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && isVisible())
        QMetaObject::invokeMethod(this, &TfrmCorvaneDataLink::MinimizeToTray, Qt::QueuedConnection);
}

void TfrmCorvaneDataLink::MinimizeToTray() {
    if (!(windowState() & Qt::WindowMinimized))
        setWindowState(windowState() | Qt::WindowMinimized);
    // Without a notification area (a desktop without one, or the offscreen platform) the window
    // stays minimised where the user can still find it.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || tray_->isVisible())
        return;
    tray_->setToolTip(Q(TrayTip()));
    tray_->show();
    hide();
}

void TfrmCorvaneDataLink::RestoreFromTray() {
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
    tray_->hide();
}

} // namespace corvane
