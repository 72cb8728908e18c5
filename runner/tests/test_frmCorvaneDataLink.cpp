/*
 * Tests the runner window TfrmCorvaneDataLink. They cover its layout and captions, the details
 * panel, the interval field and its timer, the thirty-day period limit, how it adapts to the kind
 * named in ProjectKind.ini, and runs with and without the link library. RunnerWindowTest gives
 * each test a temporary program folder, a clock fixed at 2024-03-15 10:00:00 and captured message
 * boxes, and builds the window only when Open is called. TearDown destroys the window before
 * finalizing the module factory and clearing the ModuleLoaded and DevMode globals, so no test
 * inherits another's library state. RunnerWindowWithLibrary adds a demo installation and is
 * skipped when the library is not built.
 */
#include "RunnerTestSupport.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uEmbeddedEngine.h"
#include "uLinkRun.h"
#include "uModuleFactory.h"
#include "uRunnerWindow.h"
#include "uTextFile.h"
#include "ufrmCorvaneDataLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::BinFolder;
using corvane::test::FixedClock;
using corvane::test::MessageCapture;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

// A library file that does not exist, so a window opened with it takes the loading-error path
// unless a test names the real library.
const char* kNoLibrary = "no_such_cvLink.so";

// What the timer does when it fires.
void Tick(TfrmCorvaneDataLink& w) {
    // Emits the timer's timeout signal synchronously through the meta-object system, so the
    // connected slot has run when Tick returns and no test waits for the real interval; the call
    // does not itself restart or reconfigure the timer.
    QMetaObject::invokeMethod(w.Timer1, "timeout", Qt::DirectConnection);
}

// A program folder with ProjectKind.ini, a fixed clock and captured messages; the window is made
// on demand, without a library unless one is asked for.
class RunnerWindowTest : public ::testing::Test {
protected:
    // Every test starts with an empty PROJECT_NAME, the default kind; tests of other kinds
    // overwrite the file before calling Open.
    void SetUp() override { WriteProjectKind(""); }
    // The window is destroyed first, while the factory is still live; clearing the two globals
    // afterwards means the next test starts unloaded and outside development mode.
    void TearDown() override {
        window_.reset();
        TModuleFactory::Finalize();
        ModuleLoaded = false;
        DevMode = false;
    }

    // Replaces any earlier window, which is destroyed. The configuration program name cannot be
    // found, so the settings button can only report an error. Processing events after show lets
    // start-up work, such as showing the run log and starting the timer, finish before the test
    // inspects anything.
    TfrmCorvaneDataLink& Open(const std::string& library = kNoLibrary,
                              std::vector<std::string> args = {"runner"}) {
        TRunnerWindowOptions options;
        options.LibraryName = library;
        options.ConfigProgramName = "no_such_CorvaneConfig";
        options.Arguments = std::move(args);
        window_ = std::make_unique<TfrmCorvaneDataLink>(options);
        window_->show();
        QApplication::processEvents();
        return *window_;
    }

    void WriteProjectKind(const std::string& kind) {
        // Writes an unenciphered ini with one PROJECT_KIND section whose PROJECT_NAME key holds
        // the kind.
        runner_test::WritePlainIni(folder_, "ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", kind}}}});
    }

    TempProgramFolder folder_;
    // Every timestamp in the status text comes from this clock, and it also sets the default
    // period: seven days back from 2024-03-15 gives 2024-03-08.
    FixedClock clock_{MakeLocalTime(2024, 3, 15, 10, 0, 0)};
    MessageCapture messages_;
    // Held by pointer so Open can replace the window and TearDown can destroy it at a chosen
    // moment.
    std::unique_ptr<TfrmCorvaneDataLink> window_;
};

TEST_F(RunnerWindowTest, ComponentsAtTheirPlacesWithTheirCaptions) {
    auto& w = Open();
    EXPECT_EQ(w.windowTitle(), "Corvane 연동");
    EXPECT_EQ(w.width(), TfrmCorvaneDataLink::kClientWidth);
    EXPECT_EQ(w.height(), TfrmCorvaneDataLink::kCollapsedHeight);
    struct Item {
        QWidget* widget;
        QString text;
        QRect rect;
    };
    // Each widget's geometry must match its rect exactly. The caption is compared only through
    // whichever of the four widget types the qobject_cast succeeds for, so a widget of none of
    // them is checked for geometry alone.
    for (const Item& i :
         {Item{w.btn_LinkConfig, "연동설정", {384, 7, 75, 25}},
          Item{w.btn_LinkStart, "연동시작", {384, 39, 75, 25}},
          Item{w.btn_BatchInput, "일괄연동", {384, 71, 75, 25}}, Item{w.medt_Timer, "5", {96, 16, 111, 21}},
          Item{w.CheckBox1, "기간전체", {291, 20, 73, 17}}, Item{w.Label3, "연동간격", {21, 21, 65, 13}},
          Item{w.Label4, "연동기간", {21, 43, 65, 17}}, Item{w.lbl_Success, "연동대기", {19, 75, 342, 20}},
          Item{w.Panel1, "", {8, 104, 457, 267}}, Item{w.re_LinkResult, "", {16, 24, 433, 185}}}) {
        SCOPED_TRACE(i.text.toStdString());
        EXPECT_EQ(i.widget->geometry(), i.rect);
        if (auto* b = qobject_cast<QPushButton*>(i.widget)) {
            EXPECT_EQ(b->text(), i.text);
        }
        if (auto* l = qobject_cast<QLabel*>(i.widget)) {
            EXPECT_EQ(l->text(), i.text);
        }
        if (auto* e = qobject_cast<QLineEdit*>(i.widget)) {
            EXPECT_EQ(e->text(), i.text);
        }
        if (auto* c = qobject_cast<QCheckBox*>(i.widget)) {
            EXPECT_EQ(c->text(), i.text);
        }
    }
    EXPECT_TRUE(w.CheckBox1->isChecked());
    EXPECT_FALSE(w.Panel1->isVisible());
    EXPECT_FALSE(w.lbl_MAXDay->isVisible());
    EXPECT_TRUE(w.lbl_Success->font().bold());
    EXPECT_EQ(w.Label5->text(), QString("※ 연동실패가 지속적으로 발생할 경우에는 Corvane 고객센터(") +
                                    TfrmCorvaneDataLink::kCustomerCentrePhone + ")로 ");
    // The default period is the week ending on the fixed clock's date.
    EXPECT_EQ(w.dt_Start->text(), "2024-03-08");
    EXPECT_EQ(w.dt_End->text(), "2024-03-15");
    EXPECT_TRUE(w.Timer1->isActive());
    // The default interval of five minutes is 300000 ms, and the timer already runs right after
    // opening.
    EXPECT_EQ(w.Timer1->interval(), 5 * 60000);
}

TEST_F(RunnerWindowTest, DetailsToggleThePanelAndTheHeight) {
    auto& w = Open();
    // Each click on Label7 flips the panel and switches the window between the two fixed heights.
    QTest::mouseClick(w.Label7, Qt::LeftButton);
    EXPECT_TRUE(w.Panel1->isVisible());
    EXPECT_EQ(w.height(), TfrmCorvaneDataLink::kExpandedHeight);
    QTest::mouseClick(w.Label7, Qt::LeftButton);
    EXPECT_FALSE(w.Panel1->isVisible());
    EXPECT_EQ(w.height(), TfrmCorvaneDataLink::kCollapsedHeight);
}

TEST_F(RunnerWindowTest, WithoutTheLibraryEveryRunReportsTheLoadingError) {
    DevMode = false;
    // "/develop" is passed, but DevMode must stay false, because the switches are examined only
    // after a successful load.
    auto& w = Open(kNoLibrary, {"runner", "/develop"});
    EXPECT_FALSE(ModuleLoaded);
    EXPECT_EQ(w.Link(), nullptr);
    EXPECT_FALSE(DevMode) << "the command line is examined only after the library loaded";
    // A line from an earlier run is stored, so the checks below can show that the failed run
    // leaves the run log at a single line.
    SaveAnsiLines(RunLogFileName(), {"지난 실행"});

    // The button stays enabled and the timer keeps running after a load failure, so later ticks
    // try again.
    QTest::mouseClick(w.btn_LinkStart, Qt::LeftButton);
    EXPECT_EQ(w.lbl_Success->text(), "모듈로딩 오류(2024-03-15 10:00:00)");
    EXPECT_TRUE(w.btn_LinkStart->isEnabled());
    EXPECT_TRUE(w.btn_LinkConfig->isEnabled());
    EXPECT_TRUE(w.Timer1->isActive());
    // The run log says why, in one line; the day's log holds the library's runs only.
    EXPECT_EQ(w.re_LinkResult->toPlainText().toStdString().find("[2024-03-15 10:00:00] 모듈로딩 오류 : "
                                                                "no_such_cvLink.so: "),
              0u)
        << w.re_LinkResult->toPlainText().toStdString();
    EXPECT_EQ(LoadAnsiLines(RunLogFileName()).size(), 1u);
    // No logs folder is created: the daily log is written only for runs of the library.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("logs")));

    // Each attempt uses a new clock time, so the status proves it was refreshed by that attempt:
    // 10:05 for the tick, then 10:06 for the batch button.
    clock_.set(MakeLocalTime(2024, 3, 15, 10, 5, 0));
    Tick(w); // a tick is a press of the button
    EXPECT_EQ(w.lbl_Success->text(), "모듈로딩 오류(2024-03-15 10:05:00)");
    clock_.set(MakeLocalTime(2024, 3, 15, 10, 6, 0));
    QTest::mouseClick(w.btn_BatchInput, Qt::LeftButton);
    EXPECT_EQ(w.lbl_Success->text(), "모듈로딩 오류(2024-03-15 10:06:00)");
    // The load error appears only in the status line and run log, never as a message box.
    EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RunnerWindowTest, MoreThanThirtyDaysIsRefusedOnEveryTickAndTheTimerRuns) {
    auto& w = Open();
    // The 31-day span is refused both with CheckBox1 checked and unchecked, so the limit does not
    // depend on that box.
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        w.CheckBox1->setChecked(whole);
        w.dt_Start->setDate(QDate(2024, 2, 13)); // 31 days before the end
        w.dt_End->setDate(QDate(2024, 3, 15));
        // An interval the window never sets itself, so any restart or change caused by the refusal
        // would show up.
        w.Timer1->start(123000);
        size_t before = messages_.messages().size();
        w.btn_LinkStartClick();
        Tick(w);
        // The button and the tick each add one refusal message.
        ASSERT_EQ(messages_.messages().size(), before + 2);
        EXPECT_EQ(messages_.messages().back(), "최대연동기간은 30일입니다.");
        EXPECT_EQ(w.lbl_Success->text(), "연동대기");
        EXPECT_TRUE(w.Timer1->isActive());
        EXPECT_EQ(w.Timer1->interval(), 123000) << "the timer is left as it was";
    }
    // 2024 is a leap year, so 2024-02-14 to 2024-02-29 is 15 days and on to 2024-03-15 is 15 more:
    // 30, the largest span allowed. 2024-02-13 gives 31.
    w.dt_Start->setDate(QDate(2024, 2, 14)); // exactly 30 days: the run goes ahead
    QTest::mouseClick(w.btn_LinkStart, Qt::LeftButton);
    // The run passes the period check and reaches the library load, which fails; this shows the
    // 30-day span was accepted.
    EXPECT_EQ(w.lbl_Success->text(), "모듈로딩 오류(2024-03-15 10:00:00)");
}

TEST_F(RunnerWindowTest, IntervalIsAtLeastFiveMinutesWhenTheFieldIsLeft) {
    auto& w = Open();
    struct Case {
        QString typed, after;
        int minutes;
        bool message;
    };
    // Each case gives the typed text, the text after leaving the field, the resulting minutes, and
    // whether the warning appears. Values 3 and 0 are raised to 5 with a warning; 5 itself is
    // silent, so the minimum is inclusive; 99 is the largest two-digit value.
    for (const Case& c : {Case{"3", "5", 5, true}, Case{"0", "5", 5, true}, Case{"5", "5", 5, false},
                          Case{"99", "99", 99, false}, Case{"12", "12", 12, false}}) {
        SCOPED_TRACE(c.typed.toStdString());
        size_t before = messages_.messages().size();
        w.medt_Timer->setText(c.typed);
        // Calling the exit handler directly stands for focus leaving the field.
        w.medt_TimerExit();
        EXPECT_EQ(w.medt_Timer->text(), c.after);
        // For example, 12 minutes becomes 12 × 60000 = 720000 ms, and the timer is running again.
        EXPECT_EQ(w.Timer1->interval(), c.minutes * 60000);
        EXPECT_TRUE(w.Timer1->isActive());
        EXPECT_EQ(messages_.messages().size(), before + (c.message ? 1 : 0));
        if (c.message) {
            EXPECT_EQ(messages_.messages().back(), "연동간격은 최소한 5분 이상이어야 합니다.");
        }
    }
    // Changing the text without leaving the field does nothing.
    w.medt_Timer->setText("7");
    // Still the 12 minutes from the last case.
    EXPECT_EQ(w.Timer1->interval(), 12 * 60000);
    // The field accepts two digits at most.
    w.medt_Timer->clear();
    // Four keystrokes are typed, but the field's own input limit keeps only the first two
    // characters.
    QTest::keyClicks(w.medt_Timer, "1234");
    EXPECT_EQ(w.medt_Timer->text(), "12");
}

TEST_F(RunnerWindowTest, ATickWhileTheFieldHoldsASmallNumberKeepsTheLeastInterval) {
    // The user typed into the field and has not left it when the timer fires: a zero-minute timer
    // would start run after run without a pause.
    auto& w = Open();
    // Whether the text is "0", "00" or "3", a tick restarts the timer at the five-minute minimum
    // rather than at the typed value.
    for (const char* typed : {"0", "00", "3"}) {
        SCOPED_TRACE(typed);
        w.medt_Timer->setText(typed);
        Tick(w);
        EXPECT_TRUE(w.Timer1->isActive());
        EXPECT_EQ(w.Timer1->interval(), 5 * 60000);
    }
}

TEST_F(RunnerWindowTest, LeavingTheFieldRestartsTheCountdown) {
    auto& w = Open();
    w.medt_Timer->setFocus();
    QApplication::processEvents();
    // The timer is stopped first, so an active timer afterwards can only come from leaving the
    // field.
    w.Timer1->stop();
    w.btn_LinkStart->setFocus(); // focus leaves the interval field
    QApplication::processEvents();
    EXPECT_TRUE(w.Timer1->isActive());
}

// Only moving to another control of the window leaves the interval field. Switching to another
// window (of this or any other application) or opening a popup takes the focus as well; counting
// those would restart the countdown at every switch and so postpone the scheduled run for good.
TEST_F(RunnerWindowTest, OnlyAnotherControlOfTheWindowLeavesTheIntervalField) {
    auto& w = Open();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.medt_Timer->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(w.medt_Timer->hasFocus());
    w.medt_Timer->setText("3");
    // 123000 ms is neither a multiple of a minute the window would set nor its default. A restart
    // caused by the field would turn it into 300000, and the "3" into "5" with a warning.
    w.Timer1->start(123000); // a countdown under way

    // Checks that focus moving elsewhere left the field alone: no warning, text still "3", and the
    // countdown still at 123000 ms.
    auto expectUntouched = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(messages_.messages().empty());
        EXPECT_EQ(w.medt_Timer->text(), "3");
        EXPECT_TRUE(w.Timer1->isActive());
        EXPECT_EQ(w.Timer1->interval(), 123000) << "the countdown was restarted";
    };
    auto backToTheField = [&] {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.medt_Timer->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(w.medt_Timer->hasFocus());
    };

    {
        // A second top-level window with its own line edit takes both activation and focus. The
        // block destroys it before the window is reactivated.
        QWidget other;
        auto* edit = new QLineEdit(&other);
        other.setGeometry(600, 300, 200, 60);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        edit->setFocus();
        QApplication::processEvents();
        ASSERT_FALSE(w.medt_Timer->hasFocus()) << "the switch took the focus away";
        expectUntouched("another window");
    }
    backToTheField();
    {
        // A popup menu parented to the window. Opening it takes focus without moving to another
        // control of the window.
        QMenu menu(&w);
        menu.addAction("열기");
        menu.popup(w.mapToGlobal(QPoint(10, 10)));
        QApplication::processEvents();
        expectUntouched("a popup");
        menu.close();
    }
    backToTheField();

    // Tab to the next control: now the field is left.
    QTest::keyClick(w.medt_Timer, Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_EQ(messages_.messages().back(), "연동간격은 최소한 5분 이상이어야 합니다.");
    EXPECT_EQ(w.medt_Timer->text(), "5");
    EXPECT_EQ(w.Timer1->interval(), 5 * 60000);
}

TEST_F(RunnerWindowTest, AnEmptyIntervalStopsTheScheduleUntilItIsFixed) {
    auto& w = Open();
    w.medt_Timer->clear();
    // An empty field warns but leaves the countdown already running alone.
    w.medt_TimerExit();
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_TRUE(w.Timer1->isActive()) << "the old countdown goes on";
    // The tick finds no valid interval. It warns a second time, starts no run, and stops the
    // timer, so no further tick fires until a valid value is entered.
    Tick(w);
    EXPECT_EQ(messages_.messages().size(), 2u);
    EXPECT_EQ(w.lbl_Success->text(), "연동대기") << "no run took place";
    EXPECT_FALSE(w.Timer1->isActive());
    // A valid value restarts the schedule at 10 minutes, 600000 ms.
    w.medt_Timer->setText("10");
    w.medt_TimerExit();
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 10 * 60000);
}

// One kind under test: the PROJECT_NAME written, the caption the window shows, and which groups of
// controls are visible for it.
struct KindCase {
    std::string kind;
    std::string caption;
    bool periodShown, batchShown, noticeShown, maxDayShown;
};

class RunnerWindowKinds : public RunnerWindowTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RunnerWindowKinds, TheWindowAdaptsToTheLinkKind) {
    const auto& c = GetParam();
    WriteProjectKind(c.kind);
    auto& w = Open();
    QTest::mouseClick(w.Label7, Qt::LeftButton); // show the panel, so hidden means hidden
    EXPECT_EQ(w.LinkKind(), c.kind);
    EXPECT_EQ(w.KindCaption(), c.caption);
    EXPECT_EQ(w.windowTitle().toStdString(), c.caption + " 연동");
    EXPECT_EQ(w.TrayTip(), c.caption + " 연동 Application이 동작 중입니다.");
    for (QWidget* p : {static_cast<QWidget*>(w.CheckBox1), static_cast<QWidget*>(w.Label4),
                       static_cast<QWidget*>(w.Label2), static_cast<QWidget*>(w.dt_Start),
                       static_cast<QWidget*>(w.dt_End)})
        EXPECT_EQ(p->isVisible(), c.periodShown);
    EXPECT_EQ(w.btn_BatchInput->isVisible(), c.batchShown);
    EXPECT_EQ(w.Label5->isVisible(), c.noticeShown);
    EXPECT_EQ(w.Label6->isVisible(), c.noticeShown);
    EXPECT_EQ(w.lbl_MAXDay->isVisible(), c.maxDayShown);
    EXPECT_TRUE(w.btn_LinkStart->isVisible());
    EXPECT_TRUE(w.btn_LinkConfig->isVisible());

    // The batch run belongs to the default kind alone.
    w.btn_BatchInputClick();
    EXPECT_EQ(w.lbl_Success->text() == "연동대기", !c.batchShown);
}

// Only the exact upper-case names with _LINK select a special kind. "Fenwold_Link" in other case
// falls back to the default, as do empty and ORVANTA.
INSTANTIATE_TEST_SUITE_P(Kinds, RunnerWindowKinds,
                         ::testing::Values(KindCase{"", "Corvane", true, true, true, false},
                                           KindCase{"ORVANTA", "Corvane", true, true, true, false},
                                           KindCase{"PELLOMY_LINK", "PELLOMY", true, false, false, true},
                                           KindCase{"QUELDA_LINK", "QUELDA", true, false, false, true},
                                           KindCase{"FENWOLD_LINK", "Fenwold", false, false, false, false},
                                           KindCase{"Fenwold_Link", "Corvane", true, true, true, false}));

TEST_F(RunnerWindowTest, MissingProjectKindClosesTheWindowWithTheFileName) {
    // WriteProjectKind put the file under ini/ of the program folder; removing it exercises the
    // missing-file path.
    std::filesystem::remove(folder_.file("ini/ProjectKind.ini"));
    auto& w = Open();
    ASSERT_FALSE(messages_.messages().empty());
    EXPECT_EQ(messages_.messages().back(), folder_.file("ini/ProjectKind.ini") + "경로에 저장값이 없습니다.");
    // The window does not close from its constructor. It only asks to close, and the close takes
    // effect once pending events are processed.
    EXPECT_TRUE(w.CloseRequested());
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

// The window mode as the program runs it: a missing ProjectKind.ini means the runner did not start
// (exit status 2, as the command line documents), a window the user closes ends with 0.
TEST_F(RunnerWindowTest, TheWindowModeEndsWithTwoWhenTheInstallationKindIsMissing) {
    TRunnerWindowOptions options;
    options.LibraryName = kNoLibrary;
    options.ConfigProgramName = "no_such_CorvaneConfig";
    options.Arguments = {"runner"};
    // Closed by the user a moment after it opened.
    QTimer::singleShot(200, [] { QApplication::closeAllWindows(); });
    EXPECT_EQ(RunRunnerWindow(options), 0);
    EXPECT_TRUE(messages_.messages().empty());

    std::filesystem::remove(folder_.file("ini/ProjectKind.ini"));
    // Without the kind file the call returns 2 after a single message naming the file.
    EXPECT_EQ(RunRunnerWindow(options), 2);
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_EQ(messages_.messages().back(), folder_.file("ini/ProjectKind.ini") + "경로에 저장값이 없습니다.");
}

TEST_F(RunnerWindowTest, ADamagedProjectKindIsReportedAndTheDefaultLinkRuns) {
    // A file that starts like an enciphered one but whose body cannot be deciphered. Unlike a
    // missing file, this gives one message, keeps the window open and falls back to the default
    // kind.
    SaveAnsiLines(folder_.file("ini/ProjectKind.ini"), {"#ENC_MYDATA_INI", "not base64 cipher text"});
    auto& w = Open();
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_FALSE(w.CloseRequested());
    EXPECT_EQ(w.LinkKind(), "");
    EXPECT_EQ(w.windowTitle(), "Corvane 연동");
}

TEST_F(RunnerWindowTest, SettingsButtonStartsTheConfigurationProgramOrTheFenwoldWindow) {
    {
        auto& w = Open();
        QTest::mouseClick(w.btn_LinkConfig, Qt::LeftButton);
        ASSERT_EQ(messages_.messages().size(), 1u);
        // For the default kind the button tries to start the configuration program, and the error
        // message names the program that could not be found.
        EXPECT_NE(messages_.messages()[0].find("no_such_CorvaneConfig"), std::string::npos);
    }
    WriteProjectKind("FENWOLD_LINK");
    auto& w = Open();
    int opened = 0;
    // Replaces the opener of the Fenwold settings window, so clicks are counted instead of opening
    // it.
    w.SetFenwoldSettingsOpener([&] { ++opened; });
    QTest::mouseClick(w.btn_LinkConfig, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // Still the one message from the first window: the FENWOLD_LINK kind never looks for the
    // program.
    EXPECT_EQ(messages_.messages().size(), 1u) << "the configuration program is not looked for";
}

TEST_F(RunnerWindowTest, ThePreviousRunLogIsShownAtStart) {
    SaveAnsiLines(RunLogFileName(), {"[2024-03-15 09:00:00] 본사 : 부서 연동 성공",
                                     "[2024-03-15 09:00:01] 본사 : 사원 연동 실패"});
    auto& w = Open();
    // The stored lines are joined with newlines, with no trailing newline.
    EXPECT_EQ(w.re_LinkResult->toPlainText(),
              "[2024-03-15 09:00:00] 본사 : 부서 연동 성공\n[2024-03-15 09:00:01] 본사 : 사원 연동 실패");
}

TEST_F(RunnerWindowTest, MinimisingWithoutANotificationAreaKeepsTheWindowReachable) {
    auto& w = Open();
    // Without a notification area, the window must stay visible and only be minimized.
    w.MinimizeToTray();
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible()) << "no tray here, so the window must not vanish";
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    w.RestoreFromTray();
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
    // The interval field keeps its value across minimize and restore.
    EXPECT_EQ(w.medt_Timer->text(), "5");
}

TEST_F(RunnerWindowTest, ScreenshotForReview) {
    SaveAnsiLines(RunLogFileName(),
                  {"[2024-03-15 09:55:00] (주)한빛상사 본사 : 부서 연동 성공",
                   "[2024-03-15 09:55:01] (주)한빛상사 본사 : 사원 연동 성공(성공:12건 실패:0건)",
                   "[2024-03-15 09:55:02] (주)한빛상사 본사 : 법인카드 연동 성공",
                   "[2024-03-15 09:55:03] (주)한빛상사 본사 : 지출결의 수신 성공(성공:3건 실패:0건)"});
    auto& w = Open();
    w.lbl_Success->setText("연동완료(2024-03-15 09:55:04)");
    // Screenshots are written beside the binary folder, which is created if needed.
    std::string folder = BinFolder() + "../screenshots/";
    std::filesystem::create_directories(folder);
    QImage collapsed = w.grab().toImage();
    ASSERT_TRUE(collapsed.save(QString::fromStdString(folder + "runner_window.png")));
    QTest::mouseClick(w.Label7, Qt::LeftButton);
    QImage expanded = w.grab().toImage();
    ASSERT_TRUE(expanded.save(QString::fromStdString(folder + "runner_window_details.png")));
    // A grab is measured in device pixels, so the logical height is multiplied by the device pixel
    // ratio.
    EXPECT_EQ(expanded.height(), TfrmCorvaneDataLink::kExpandedHeight * expanded.devicePixelRatio());

    // The Korean captions must have glyphs: a caption drawn with a missing font leaves boxes or
    // nothing; compare the inked pixels of a Korean label with those of an empty one.
    QImage label = w.Label3->grab().toImage();
    // Counts pixels with a gray value below 128 in the label's grab. More than 20 means the
    // caption was actually inked.
    int dark = 0;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x)
            if (qGray(label.pixel(x, y)) < 128)
                ++dark;
    EXPECT_GT(dark, 20);
    QFontInfo info(w.Label3->font());
    // The label font must resolve to a Nanum family, which has the Korean glyphs.
    EXPECT_TRUE(info.family().contains("Nanum")) << info.family().toStdString();
}

// Runs with the real link library against the demo company's embedded ERP and the stand-in service.
class RunnerWindowWithLibrary : public RunnerWindowTest {
protected:
    void SetUp() override {
        // The skip comes before the installation is built, so a missing library leaves nothing to
        // tear down but the folder.
        if (!runner_test::LinkLibraryBuilt())
            GTEST_SKIP() << "cvLink.so is not built";
        installation_ = std::make_unique<runner_test::TOrvantaInstallation>(folder_);
    }
    std::vector<std::string> DailyLog() {
        // The daily log is named by the fixed clock's date. A missing file reads as empty, so "no
        // run logged" can be compared directly.
        std::string file = folder_.file("logs/2024-03-15CorvaneLinkData.log");
        return FileExists(file) ? LoadAnsiLines(file) : std::vector<std::string>{};
    }
    std::unique_ptr<runner_test::TOrvantaInstallation> installation_;
};

TEST_F(RunnerWindowWithLibrary, ARunFromTheButtonShowsItsStatusAndLog) {
    auto& w = Open("cvLink.so");
    ASSERT_TRUE(ModuleLoaded);
    ASSERT_NE(w.Link(), nullptr);
    QTest::mouseClick(w.btn_LinkStart, Qt::LeftButton);
    EXPECT_EQ(w.lbl_Success->text(), "연동완료(2024-03-15 10:00:00)");
    QString shown = w.re_LinkResult->toPlainText();
    EXPECT_TRUE(shown.contains("한빛정밀 본사 : 부서 연동 성공")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("한빛정밀 해온공장 : 경비 지급내역 연동 성공")) << shown.toStdString();
    EXPECT_TRUE(w.btn_LinkStart->isEnabled());
    EXPECT_TRUE(w.btn_BatchInput->isEnabled());
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 5 * 60000);
    // RunLines holds the lines of the last run; after a single run the daily log holds exactly
    // those lines.
    ASSERT_TRUE(w.LinkRunner().RunLines());
    EXPECT_EQ(DailyLog(), *w.LinkRunner().RunLines());
    // The simulated service received exactly one request on that endpoint.
    EXPECT_EQ(installation_->Sim.ReceivedFor("dept_rel_c001").size(), 1u);
    EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RunnerWindowWithLibrary, TheDailyLogHoldsTheNewestRunFirst) {
    auto& w = Open("cvLink.so");
    w.btn_LinkStartClick();
    ASSERT_EQ(w.lbl_Success->text(), "연동완료(2024-03-15 10:00:00)");
    auto first = *w.LinkRunner().RunLines();

    // One service call is made to fail, so the second run differs from the first and ends in
    // failure.
    installation_->Sim.SetFailure("resollist_card_l001", sim::TSimFailure::Result("9999"));
    clock_.set(MakeLocalTime(2024, 3, 15, 10, 5, 0));
    Tick(w);
    EXPECT_EQ(w.lbl_Success->text(), "연동실패(2024-03-15 10:05:00)");
    auto second = *w.LinkRunner().RunLines();
    ASSERT_NE(second, first);
    EXPECT_TRUE(w.re_LinkResult->toPlainText().contains("법인카드 결의내역 연동 실패"));

    // The daily log is expected as the second run's lines followed by the first's, newest first.
    auto expected = second;
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(DailyLog(), expected);
}

// A run with no site registered linked nothing: it fails and its one line says why, instead of
// "연동완료" beside yesterday's lines.
TEST_F(RunnerWindowWithLibrary, ARunWithNoSiteFailsAndSaysSo) {
    installation_->RemoveSites();
    SaveAnsiLines(RunLogFileName(), {"[2024-03-14 18:00:00] 한빛정밀 본사 : 부서 연동 성공"});
    auto& w = Open("cvLink.so");
    w.btn_LinkStartClick();
    EXPECT_EQ(w.lbl_Success->text(), "연동실패(2024-03-15 10:00:00)");
    // The library stamps its lines with its own clock.
    QString shown = w.re_LinkResult->toPlainText();
    EXPECT_EQ(shown.mid(shown.indexOf("] ") + 2), "등록된 사업장이나 DB연결정보가 없어 연동하지 않았습니다");
    // The old line from the run log appears neither in the daily log nor in the last run's lines.
    EXPECT_EQ(DailyLog(), *w.LinkRunner().RunLines()) << "yesterday's lines are not logged again";
}

// A settings file that cannot be deciphered stops both modules before their first step; each says
// so in the run log, instead of leaving the previous run's "성공" lines beside "연동실패".
TEST_F(RunnerWindowWithLibrary, ASettingsFileThatCannotBeReadIsNamedInTheRunLog) {
    SaveAnsiLines(RunLogFileName(), {"[2024-03-14 18:00:00] 한빛정밀 본사 : 부서 연동 성공"});
    SaveAnsiLines(folder_.file("ini/MarloSiteInfo.ini"), {"#ENC_MYDATA_INI", "not base64 cipher text"});
    auto& w = Open("cvLink.so");
    w.btn_LinkStartClick();
    EXPECT_EQ(w.lbl_Success->text(), "연동실패(2024-03-15 10:00:00)");
    ASSERT_TRUE(w.LinkRunner().RunLines());
    const auto& lines = *w.LinkRunner().RunLines();
    // One line per module, each naming why it stopped; the file is read before any step, so
    // nothing reaches the service.
    ASSERT_EQ(lines.size(), 2u) << w.re_LinkResult->toPlainText().toStdString();
    EXPECT_NE(lines[0].find("] MARLO2.0 연동실패 : "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] Orvanta 연동실패 : "), std::string::npos) << lines[1];
    EXPECT_EQ(installation_->Sim.AllReceived().size(), 0u);
}

// A kind file the library cannot read keeps its link component from being made: every run says
// "모듈로딩 오류" and its run log names the file and the fault.
TEST_F(RunnerWindowWithLibrary, ADamagedProjectKindIsNamedInTheRunLog) {
    SaveAnsiLines(folder_.file("ini/ProjectKind.ini"), {"#ENC_MYDATA_INI", "AAAAAAAAAAAAAAAAAAAAAAAAAAAA"});
    auto& w = Open("cvLink.so");
    EXPECT_FALSE(ModuleLoaded);
    w.btn_LinkStartClick();
    EXPECT_EQ(w.lbl_Success->text(), "모듈로딩 오류(2024-03-15 10:00:00)");
    const std::string shown = w.re_LinkResult->toPlainText().toStdString();
    // The message carries the decryption routine's return value and the full path of the file it
    // could not read.
    EXPECT_NE(shown.find("모듈로딩 오류 : SEED_DecFinal return 4101. 설정 파일을 해독할 수 없습니다: " +
                         folder_.file("ini/ProjectKind.ini")),
              std::string::npos)
        << shown;
    EXPECT_EQ(installation_->Sim.AllReceived().size(), 0u);
}

// While a run is under way the status line names the site and step it is on, so a long first run
// does not look frozen; every text shown was painted at once.
TEST_F(RunnerWindowWithLibrary, TheStatusLineShowsTheStepARunIsOn) {
    auto& w = Open("cvLink.so");
    QStringList painted;
    // Records the label's text at each paint, skipping a text equal to the last one recorded, so
    // the list holds only texts actually painted. Returning false lets the paint go ahead.
    struct PaintWatch : QObject {
        QStringList* into;
        QLabel* label;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && (into->isEmpty() || into->back() != label->text()))
                into->push_back(label->text());
            return false;
        }
    } watch;
    watch.into = &painted;
    watch.label = w.lbl_Success;
    w.lbl_Success->installEventFilter(&watch);
    QTest::mouseClick(w.btn_LinkStart, Qt::LeftButton);
    // Removed before the filter object leaves scope.
    w.lbl_Success->removeEventFilter(&watch);
    ASSERT_FALSE(painted.isEmpty());
    // The plain in-progress text is painted before any step name.
    EXPECT_EQ(painted.front(), "연동중....");
    for (const char* shown :
         {"연동중.... 한빛정밀 본사 : 사업장", "연동중.... 한빛정밀 본사 : 사원",
          "연동중.... 한빛정밀 본사 : 법인카드 결의내역", "연동중.... 한빛정밀 해온공장 : 경비 지출결의내역",
          "연동중.... 한빛정밀 해온공장 : 경비 지급내역"})
        EXPECT_TRUE(painted.contains(shown)) << shown << "\n" << painted.join("\n").toStdString();
    EXPECT_EQ(painted.back(), "연동완료(2024-03-15 10:00:00)");
    EXPECT_EQ(w.lbl_Success->text(), "연동완료(2024-03-15 10:00:00)");
}

// The batch registration runs on the demo installation; a batch that fails says so and no link run
// follows it.
TEST_F(RunnerWindowWithLibrary, ABatchIsFollowedByALinkRunOnlyWhenItSucceeded) {
    struct Case {
        const char* what;
        const char* breakErp; // SQL that makes the batch fail, "" for none
        const char* status;
        bool linkRun;
    };
    for (const Case& c :
         {Case{"succeeds", "", "연동완료(2024-03-15 10:00:00)", true},
          Case{"fails", "DROP TABLE LK_BA_BIZSECTION;", "일괄연동실패(2024-03-15 10:00:00)", false}}) {
        SCOPED_TRACE(c.what);
        // Each case starts from nothing: the old window and installation are destroyed, the daily
        // logs and run log removed, and a new installation built.
        window_.reset();
        installation_.reset();
        std::filesystem::remove_all(folder_.file("logs"));
        std::filesystem::remove(RunLogFileName());
        installation_ = std::make_unique<runner_test::TOrvantaInstallation>(folder_);
        // A non-empty breakErp is run against the installation's database before the window opens.
        if (*c.breakErp)
            RunEmbeddedScript(installation_->DbFile, c.breakErp);
        auto& w = Open("cvLink.so");
        QTest::mouseClick(w.btn_BatchInput, Qt::LeftButton);
        EXPECT_EQ(w.lbl_Success->text(), c.status);
        EXPECT_EQ(installation_->Sim.ReceivedFor("dept_rel_c001").size(), c.linkRun ? 1u : 0u);
        // The daily log exists only when a link run followed the batch.
        EXPECT_EQ(DailyLog().empty(), !c.linkRun);
        EXPECT_TRUE(w.btn_LinkStart->isEnabled());
        EXPECT_TRUE(w.btn_BatchInput->isEnabled());
        EXPECT_TRUE(w.Timer1->isActive());
    }
}

TEST_F(RunnerWindowWithLibrary, DevelopmentModeFollowsTheCommandLineAndTheWindowUnloadsTheLibrary) {
    TraceCapture trace;
    DevMode = false;
    Open("cvLink.so", {"runner", "/develop"});
    EXPECT_TRUE(DevMode);
    EXPECT_TRUE(trace.contains("trace 성공"));
    // The trace shows switch handling but not the start of loading, because DevMode was switched
    // on only after the library loaded.
    EXPECT_FALSE(trace.contains("LoadLibrary 시작")) << "switches are examined after loading";
    // Destroying the window unloads the library and clears ModuleLoaded.
    window_.reset();
    EXPECT_FALSE(ModuleLoaded);
    EXPECT_FALSE(IsLibraryLoaded(BinFolder() + "cvLink.so"));
    EXPECT_TRUE(trace.contains("Interface 모듈제거 성공4"));
}

} // namespace

int main(int argc, char** argv) {
    // The QApplication must exist before any widget is made, so it is built before the test
    // framework starts.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
