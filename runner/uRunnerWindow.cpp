#include "uRunnerWindow.h"

#include "Working_Module.h"
#include "uAppPath.h"
#include "uLinkRun.h"
#include "uMessageSink.h"
#include "uModuleFactory.h"
#include "uRunnerCommandLine.h"
#include "uRunnerPlatform.h"
#include "uSingleInstance.h"
#include "ufrmCorvaneDataLink.h"
#include "ufrmFenwoldConf.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace corvane {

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

    TRunnerWindowOptions options;
    for (int i = 0; i < argc; ++i)
        options.Arguments.emplace_back(argv[i]);
    int status = RunRunnerWindow(options);
    SetMessageSink({});
    return status;
}

int RunRunnerWindow(const TRunnerWindowOptions& options) {
    if (auto refusal = RootInForeignFolderRefusal(ExeFolder()); !refusal.empty()) {
        ShowMessage(refusal);
        return kExitNotStarted;
    }
    TSingleInstance instance("CorvaneLinkData_Real");
    if (!instance.Acquired()) {
        ShowMessage(instance.Error().empty() ? std::string(kAlreadyRunningMessage) : instance.Error());
        return kExitNotStarted;
    }

    // The program's shared data module; the Fenwold settings window works on its connections.
    TWizardDataModule dataModule;
    int status;
    {
        TfrmCorvaneDataLink window(options);
        TfrmFenwoldConf fenwoldSettings(dataModule, &window);
        window.SetFenwoldSettingsOpener([&] { fenwoldSettings.exec(); });
        window.show();
        status = QApplication::exec();
        // The window closed itself because the installation is not set up: the runner did not start.
        if (window.CloseRequested())
            status = kExitNotStarted;
    }
    TModuleFactory::Finalize();
    return status;
}

} // namespace corvane
