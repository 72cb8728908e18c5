#pragma once

// The runner's window: it loads the link library once, starts a link run every few minutes or when
// asked, shows the status of the last run and its log, and hides in the notification area when
// minimised.

#include "IICorvane_Link.h"
#include "uLinkRun.h"
#include "uRunnerPlatform.h"

#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;
class QTextEdit;
class QTimer;

namespace corvane {

// A label that reacts to the mouse: underlined while hovered, and clickable.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

struct TRunnerWindowOptions {
    std::string LibraryName = kLinkLibraryFile;
    std::string ConfigProgramName = kConfigProgramFile;
    // The program's command line (argv[0] first); the first argument carries "/develop", "/log" or "/view".
    std::vector<std::string> Arguments;
};

class TfrmCorvaneDataLink : public QWidget {
    Q_OBJECT
public:
    // Client heights of the collapsed and expanded window (outer heights 130 and 390 with the
    // classic caption and border of 30 pixels).
    static constexpr int kClientWidth = 474;
    static constexpr int kCollapsedHeight = 100;
    static constexpr int kExpandedHeight = 360;
    static constexpr const char* kCustomerCentrePhone = "1600-0000";

    explicit TfrmCorvaneDataLink(TRunnerWindowOptions options = {}, QWidget* parent = nullptr);
    ~TfrmCorvaneDataLink() override;

    // The components, named as in the window's design.
    QLabel* Label3;
    QLineEdit* medt_Timer;
    QLabel* Label1;
    QCheckBox* CheckBox1;
    QLabel* Label4;
    QDateEdit* dt_Start;
    QLabel* Label2;
    QDateEdit* dt_End;
    QPushButton* btn_LinkConfig;
    QPushButton* btn_LinkStart;
    QPushButton* btn_BatchInput;
    QLabel* lbl_Success;
    TLinkLabel* Label7;
    QWidget* Panel1;
    QTextEdit* re_LinkResult;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* lbl_MAXDay;
    QTimer* Timer1;

    const std::string& LinkKind() const { return linkRun_.LinkKind(); }
    const std::string& KindCaption() const { return kindCaption_; }
    ICorvane_Link* Link() const { return link_; }
    // The tip shown on the notification-area icon while the window is hidden there.
    std::string TrayTip() const;
    // True after the window asked to close because the installation kind is not set up.
    bool CloseRequested() const { return closeRequested_; }
    TLinkRun& LinkRunner() { return linkRun_; }

    // Opens the Fenwold settings window; set by the program once that window exists.
    void SetFenwoldSettingsOpener(std::function<void()> opener) { fenwoldSettings_ = std::move(opener); }

public slots:
    void btn_LinkStartClick();
    void btn_BatchInputClick();
    void btn_LinkConfigClick();
    void medt_TimerExit();
    void Timer1Timer();
    void Label7Click();
    bool ShowRunLog();
    void MinimizeToTray();
    void RestoreFromTray();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool LoadLinkKind();
    // True when the focus the interval field just lost went to another control of this window.
    bool FocusMovedWithinWindow() const;
    // False (with the conversion message) when the interval field holds no number; the timer then stays
    // stopped.
    bool RestartTimer();
    void SetButtonsEnabled(bool enabled);
    void SetStatus(const std::string& text);
    void FillRunLog();
    void CreateComponents();

    TRunnerWindowOptions options_;
    ICorvane_Link* link_ = nullptr;
    TLinkRun linkRun_{nullptr, ""};
    std::string kindCaption_ = "Corvane";
    QSystemTrayIcon* tray_ = nullptr;
    std::function<void()> fenwoldSettings_;
    bool formShown_ = false;
    bool closeRequested_ = false;
};

} // namespace corvane
