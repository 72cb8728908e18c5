// The link runner CorvaneLinkData_Real: the window with its tray icon, or the headless schedule.

#include "WizardVar.h"
#include "Working_Module.h"
#include "uConfigCheck.h"
#include "uHeadlessRunner.h"
#include "uLinkRun.h"
#include "uMessageSink.h"
#include "uModuleFactory.h"
#include "uRunnerCommandLine.h"
#include "uRunnerPlatform.h"
#include "ufrmCorvaneDataLink.h"
#include "ufrmFenwoldConf.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

using namespace corvane;

namespace {

int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    SetMessageSink([](const std::string& message) {
        // Also on standard error, for a runner started from a console or a service wrapper.
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                        QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });

    TSingleInstance instance("CorvaneLinkData_Real");
    if (!instance.Acquired()) {
        ShowMessage(kAlreadyRunningMessage);
        return kExitNotStarted;
    }

    // The program's shared data module; the Fenwold settings window works on its connections.
    TWizardDataModule dataModule;

    TRunnerWindowOptions options;
    for (int i = 0; i < argc; ++i)
        options.Arguments.emplace_back(argv[i]);
    int status;
    {
        TfrmCorvaneDataLink window(options);
        TfrmFenwoldConf fenwoldSettings(dataModule, &window);
        window.SetFenwoldSettingsOpener([&] { fenwoldSettings.exec(); });
        window.show();
        status = app.exec();
    }
    TModuleFactory::Finalize();
    SetMessageSink({});
    return status;
}

} // namespace

int main(int argc, char** argv) {
    auto commandLine = TRunnerCommandLine::Parse(argc, argv);
    if (commandLine.Help) {
        std::fputs(TRunnerCommandLine::Usage().c_str(), stdout);
        return kExitOk;
    }
    if (!commandLine.Error.empty()) {
        std::fprintf(stderr, "%s\n\n%s", commandLine.Error.c_str(), TRunnerCommandLine::Usage().c_str());
        return kExitNotStarted;
    }
    if (commandLine.Check) {
        ApplyCommandSwitches(argc, argv, true);
        return RunConfigCheck();
    }
    if (commandLine.Headless)
        return RunHeadless(argc, argv, commandLine);
    return RunWindow(argc, argv);
}
