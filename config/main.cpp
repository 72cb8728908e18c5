// The configuration program CorvaneConfig: the window, or one command of its command line.
// The mode is decided before any Qt application object exists, so the command line never needs
// a display.

#include "WizardVar.h"
#include "Working_Module.h"
#include "uConfigCommandLine.h"
#include "uConfigController.h"
#include "uMessageSink.h"
#include "uSingleInstance.h"
#include "ufrmCorvaneConf.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <iostream>

using namespace corvane;

namespace {

int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    // Each message goes to stderr and is flushed before the box opens, so it is kept even if no
    // one closes the box. The box takes the active window's title and has that window as its
    // parent; with no active window it is titled "CorvaneConfig" and has no parent.
    SetMessageSink([](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        QMessageBox box(QMessageBox::NoIcon,
                        QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle()
                                                     : QString("CorvaneConfig"),
                        QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
    // The sink is set before the lock is tried, so a refusal is shown in a box. The lock is held
    // until RunWindow returns, for the whole life of the window.
    TSingleInstance lock("CorvaneConfig");
    if (!lock.Acquired()) {
        ShowMessage(lock.Error().empty() ? std::string(kConfigAlreadyRunningMessage) : lock.Error());
        return kConfigExitNotStarted;
    }
    TWizardDataModule dataModule;
    TConfigController controller(dataModule);
    int status;
    {
        // The window sits in its own scope, so it is destroyed while the box sink is still set and
        // the application object still exists.
        TfrmCorvaneConf window(controller);
        window.show();
        status = app.exec();
    }
    // The sink's lambda uses Qt widgets, so it is cleared before app is destroyed on return.
    SetMessageSink({});
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Help and parse errors are answered before any lock is taken, so --help and usage messages
    // work even while another instance holds the folder.
    auto rest = ApplyCommandSwitches(argc, argv);
    auto commandLine = TConfigCommandLine::Parse(rest);
    if (commandLine.Help) {
        std::fputs(TConfigCommandLine::Usage().c_str(), stdout);
        return kConfigExitOk;
    }
    if (!commandLine.Error.empty()) {
        std::fprintf(stderr, "%s\n\n%s", commandLine.Error.c_str(), TConfigCommandLine::Usage().c_str());
        return kConfigExitNotStarted;
    }
    // The window gets the untouched argc and argv, not the parsed rest, so Qt sees its own
    // options.
    if (commandLine.Window)
        return RunWindow(argc, argv);
    // Commands take the same lock name as the window, so a command never runs beside an open
    // window; the tests expect status 2 when the lock is held.
    TSingleInstance lock("CorvaneConfig");
    if (!lock.Acquired()) {
        ShowMessage(lock.Error().empty() ? std::string(kConfigAlreadyRunningMessage) : lock.Error());
        return kConfigExitNotStarted;
    }
    return RunConfigCommand(commandLine, std::cin, std::cout);
}
