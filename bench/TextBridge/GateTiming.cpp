// Times the tap focus gate's two questions (the password probe and the focus
// classification) against a GTK 3 entry and a GTK 3 WebKitGTK view.
//   scripts/headless-session -- build/bench/TextBridge/GateTiming gtk3|webkit [RUNS]
#include "TargetApp.h"
#include "TestSupport.h"

#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/Workspace/X11Workspace.h"
#include "TextBridge/FocusClassifier.h"
#include "TextBridge/PasswordFieldFocus.h"

#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace solvane;
using namespace solvane::test;

namespace {
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
void summary(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%s: median %.1f ms, min %.1f, max %.1f (n=%zu)\n", what, v[v.size() / 2], v.front(), v.back(), v.size());
}
const char *kindName(PasswordFieldFocus::Kind k)
{
    return k == PasswordFieldFocus::Kind::password ? "password" : k == PasswordFieldFocus::Kind::other ? "other" : "unknown";
}
}

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    const QString mode = qapp.arguments().value(1);
    const int runs = qapp.arguments().value(2, QStringLiteral("11")).toInt();
    std::unique_ptr<TargetApp> gtk;
    QProcess view;
    qint64 pid = 0;
    if (mode == QLatin1String("webkit")) {
        view.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SOLVANE_SOURCE_DIR "/tests/fixtures/WebKitPasswordApp.py"), QStringLiteral("3"), QStringLiteral("Login")});
        QByteArray said;
        waitUntil([&] { view.waitForReadyRead(10); said += view.readAll(); return said.contains("ready"); }, 60000);
        pid = view.processId();
    } else {
        gtk = std::make_unique<TargetApp>(TargetApp::Kind::gtk, QStringList{QStringLiteral("--single"), QStringLiteral("subject"), QStringLiteral("--focus"), QStringLiteral("single")});
        pid = gtk->pid();
    }
    waitUntil([] { return false; }, 3000);
    auto workspace = std::make_shared<X11Workspace>();
    for (const bool cold : {true, false}) {
        std::vector<double> probe, classify;
        auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
        waitUntil([&] { return ax->isTrusted(); }, 5000);
        for (int i = 0; i < runs; ++i) {
            if (cold) {
                ax = std::make_shared<AtspiAccessibility>(Clock::system());
                waitUntil([&] { return ax->isTrusted(); }, 5000);
            }
            PasswordFieldFocus focus(ax, workspace, Clock::system());
            auto start = std::chrono::steady_clock::now();
            const auto kind = awaitWithin(focus.probe());
            probe.push_back(msSince(start));
            FocusClassifier classifier(ax);
            start = std::chrono::steady_clock::now();
            const auto verdict = awaitWithin(classifier.classifyFocusedElement(TargetAppClass::native, qint32(pid), Deadline(Clock::system(), std::chrono::seconds(2))));
            classify.push_back(msSince(start));
            if (i == 0)
                std::printf("%s %s: probe says %s, classification %s\n", qPrintable(mode), cold ? "cold" : "warm", kindName(kind), qPrintable(caseName(verdict.assessment)));
        }
        summary(cold ? "password probe, fresh bus client" : "password probe, same bus client", probe);
        summary(cold ? "focus classification, fresh bus client" : "focus classification, same bus client", classify);
    }
    view.kill();
    view.waitForFinished(3000);
    return 0;
}
