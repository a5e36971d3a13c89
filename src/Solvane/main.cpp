#include "AppCore/AppEnvironment.h"
#include "AudioInput/OutputVolumeDucker.h"
#include "Foundation/Log.h"
#include "Foundation/ProcessTuning.h"
#include "MenubarUI/MenubarController.h"
#include "Solvane/AppStateBox.h"
#include "Solvane/DeepLinkRouter.h"
#include "Solvane/SingleInstance.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop the same way the menu's Quit does.
void quitOnTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        // exit(), not quit(): quit() first asks every window to close, and
        // the sign-in window only hides, which would cancel the quit.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QUrl linkFromArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (const QUrl url = solvane::SingleInstance::parseLink(argument); !url.isEmpty())
            return url;
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    using namespace solvane;
    tuneProcessAllocator();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("solvane"));
    QApplication::setApplicationName(QStringLiteral("io.solvane.app"));
    QApplication::setApplicationDisplayName(QStringLiteral("Solvane"));
    QApplication::setApplicationVersion(QStringLiteral(SOLVANE_VERSION));
    // A tray application keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a later launch hands its link over and ends.
    const QUrl link = linkFromArguments(QCoreApplication::arguments());
    SingleInstance instance;
    if (instance.forward(link))
        return 0;
    if (!instance.listen())
        Log(QStringLiteral("app")).error("Solvane: could not listen for other launches");

    quitOnTerminationSignals(app);

    // Every implementation the application runs on is chosen in the environment.
    DeepLinkRouter deepLinks;
    AppStateBox::Options options;
    options.deepLinks = &deepLinks;
    auto box = std::make_unique<AppStateBox>(
        AppEnvironment::live(QStringLiteral(SOLVANE_VERSION), QStringLiteral(SOLVANE_GIT_SHA)), options);

    // Other audio lowered for a dictation comes back at launch (after a crash)
    // and at quit, unless the user changed it meanwhile.
    QCoro::Task<void> launchRestore;
    if (auto ducker = box->environment().ducker()) {
        launchRestore = ducker->restore();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [ducker] { QCoro::waitFor(ducker->restore()); });
    }
    if (!box->menubar().isTrayAvailable())
        box->menubar().sayTrayIsMissing();

    instance.onUrl = [&deepLinks](const QUrl &url) { deepLinks.handle(url); };
    AppStateBox *raw = box.get();
    instance.onReopen = [raw] { raw->openHome(); };
    if (!link.isEmpty())
        deepLinks.handle(link);

    const int status = QApplication::exec();
    box.reset();
    return status;
}
