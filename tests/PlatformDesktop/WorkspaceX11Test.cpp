/*
 * Runs the X11 workspace against a live display with spawned fixture applications. It checks which
 * window is frontmost, which process, executable and desktop entry that window belongs to, and
 * whether handing the focus back is reported on the activations stream. Tk fixtures cover windows
 * that name no process, where the server's record of the client tells it, and windows that name
 * another computer, which have no process here. The last test builds bare windows with chosen
 * client-machine and pid properties and checks what WindowProcess::of answers for each. Tests
 * whose fixture is not installed are skipped.
 */
#include "TargetApp.h"
#include "TkTextApp.h"
#include "TestSupport.h"

#include "Platform/Workspace/X11Workspace.h"
#include "Platform/X11/WindowProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

using namespace solvane;
using namespace solvane::test;

namespace {

// Reads activations until one comes from pid, skipping those of other processes, and gives nullopt
// if the stream ends first. It has no deadline of its own.
QCoro::Task<std::optional<RunningApplication>> nextActivation(AsyncStream<RunningApplication> &stream, qint32 pid)
{
    while (auto app = co_await stream.next()) {
        if (app->pid == pid)
            co_return app;
    }
    co_return std::nullopt;
}

} // namespace

TEST(X11WorkspaceTest, FrontmostApplicationActivationsAndSwitchingBack)
{
    if (!TargetApp::available(TargetApp::Kind::gtk))
        GTEST_SKIP() << "GTK target application not built";
    X11Workspace workspace;
    ASSERT_TRUE(workspace.isValid());
    // The stream is taken before any fixture starts, so the later activation of the first window
    // can be read from it.
    auto activations = workspace.activations();

    TargetApp qt(TargetApp::Kind::qt, {"--title", "first"});
    ASSERT_TRUE(qt.isRunning());
    // A new fixture's window is expected to be frontmost once it runs, so the second fixture takes
    // the front from the first.
    auto front = await(workspace.frontmostApplication());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, qt.pid());
    EXPECT_EQ(front->window, qt.window());
    EXPECT_FALSE(front->wmClass.isEmpty());
    // The fixture has no desktop entry, so the identifier falls back to the WM class.
    EXPECT_EQ(front->identifier, front->wmClass) << "no desktop entry: the class is the identifier";
    EXPECT_EQ(front->executable, TargetApp::executable(TargetApp::Kind::qt));
    EXPECT_FALSE(front->identifier.isEmpty());
    EXPECT_FALSE(workspace.isWebEngineApplication(qt.pid()));

    TargetApp gtk(TargetApp::Kind::gtk, {"--title", "second"});
    ASSERT_TRUE(gtk.isRunning());
    EXPECT_EQ(await(workspace.frontmostApplication())->pid, gtk.pid());
    const auto running = await(workspace.runningApplications());
    // Both fixtures must appear in runningApplications, and the count of 2 means neither may be
    // missing.
    EXPECT_EQ(std::count_if(running.cbegin(), running.cend(), [&](const auto &app) { return app.pid == qt.pid() || app.pid == gtk.pid(); }), 2);
    EXPECT_EQ(await(workspace.application(gtk.pid()))->wmClassInstance, QStringLiteral("solvane-gtk-fixture"));

    // Handing the focus back to the first window is reported as its activation.
    ASSERT_TRUE(await(workspace.activate(*front)));
    // front still holds the first fixture's record from before the second fixture started.
    // Matching by pid skips the second fixture's activation on the stream.
    const auto activated = await(nextActivation(activations, qt.pid()));
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->window, qt.window());
    // The fixture's own dump confirms that it sees itself active, beyond what the workspace
    // reports.
    EXPECT_TRUE(waitUntil([&] { return qt.dump().value("active").toBool(); }, 3000));
}

// Tk names no process on its windows: the server's record of the client that
// made the window tells it. A window that says it runs on another computer
// (Tk then names its process there) has none here.
TEST(X11WorkspaceTest, AWindowThatNamesNoProcessIsTheProcessOfItsClient)
{
    if (!TkTextApp::available())
        GTEST_SKIP() << "wish is not installed";
    X11Workspace workspace;
    ASSERT_TRUE(workspace.isValid());

    TkTextApp tk(QStringLiteral("Tk here"), QStringLiteral("some text"));
    ASSERT_TRUE(tk.isRunning());
    const auto front = await(workspace.frontmostApplication());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, tk.pid());
    EXPECT_EQ(front->window, tk.window());
    EXPECT_EQ(front->wmClass, QStringLiteral("Tktextapp.tcl"));
    // The executable is the Tk shell that runs the fixture, compared as a canonical path.
    EXPECT_EQ(front->executable, QFileInfo(TkTextApp::shell()).canonicalFilePath());
    EXPECT_EQ(await(workspace.application(tk.pid()))->window, tk.window());

    TkTextApp remote(QStringLiteral("Tk elsewhere"), QStringLiteral("some text"),
                     {QStringLiteral("-client"), QStringLiteral("another-computer.example")});
    ASSERT_TRUE(remote.isRunning());
    // The remote window is frontmost but names another computer, so no application is reported for
    // it, and it is left out of runningApplications.
    EXPECT_EQ(await(workspace.frontmostApplication()), std::nullopt);
    const auto running = await(workspace.runningApplications());
    EXPECT_FALSE(std::any_of(running.cbegin(), running.cend(), [&](const auto &app) { return app.pid == remote.pid(); }));
}

// A Tk program started through its "#!" line is its desktop entry's, as the
// entry names the script rather than the windowing shell that runs it.
TEST(X11WorkspaceTest, ATkProgramStartedByItsScriptIsItsDesktopEntrys)
{
    if (!TkTextApp::available())
        GTEST_SKIP() << "wish is not installed";
    // The entry must go where the workspace looks for desktop entries, so the test needs the data
    // folder that the headless session sets.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty()) << "run inside scripts/headless-session";
    QTemporaryDir dir;
    const QString launcher = dir.filePath(QStringLiteral("tk-notes"));
    {
        QFile script(launcher);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!" + TkTextApp::shell().toLocal8Bit() + "\nsource " + TkTextApp::fixture().toLocal8Bit() + "\n");
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    QDir().mkpath(data + QStringLiteral("/applications"));
    const QString entryPath = data + QStringLiteral("/applications/org.example.TkNotes.desktop");
    {
        QFile entry(entryPath);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Tk Notes\nExec=" + launcher.toLocal8Bit() + " %F\n");
    }
    X11Workspace workspace;
    TkTextApp tk(QStringLiteral("Tk notes"), QStringLiteral("some text"), {}, launcher);
    ASSERT_TRUE(tk.isRunning());
    const auto front = await(workspace.frontmostApplication());
    // The entry is removed as soon as the answer is in, before any assertion can end the test and
    // leave it behind.
    QFile::remove(entryPath);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, tk.pid());
    EXPECT_EQ(front->identifier, QStringLiteral("org.example.TkNotes"));
    EXPECT_EQ(front->name, QStringLiteral("Tk Notes"));
    // The identifier and name come from the entry that names the script, yet the executable stays
    // the shell.
    EXPECT_EQ(front->executable, QFileInfo(TkTextApp::shell()).canonicalFilePath());
}

// A window's process, as the window names it and as the server knows its
// client: a window naming this computer (by its name, its short name,
// "localhost", or none) is the process it names; one naming no process of
// its own (no pid, an empty one, 0, less) is its client's; one naming
// another computer has no process here.
TEST(X11WorkspaceTest, AWindowIsTheProcessItNamesOnThisComputerOrItsClients)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const WindowProcess::Atoms atoms = WindowProcess::atoms(c);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const QByteArray hostName(host);
    const qint32 us = qint32(::getpid());
    // 1 unless this test is itself process 1, so the named process is never this one.
    const qint32 named = us == 1 ? 2 : 1; // a process the window names that is not its client's
    const struct
    {
        const char *what;
        std::optional<QByteArray> machine;
        std::optional<std::vector<qint32>> pid; // none: no property
        std::optional<qint32> process;
    } cases[] = {
        {"this computer's name", hostName, std::vector<qint32>{named}, named},
        {"this computer's short name", hostName.left(hostName.indexOf('.') < 0 ? hostName.size() : hostName.indexOf('.')),
         std::vector<qint32>{named}, named},
        {"this computer's short name in another domain",
         hostName.left(hostName.indexOf('.') < 0 ? hostName.size() : hostName.indexOf('.')) + ".example.org",
         std::vector<qint32>{named}, named},
        {"localhost", QByteArray("localhost"), std::vector<qint32>{named}, named},
        {"no computer named", std::nullopt, std::vector<qint32>{named}, named},
        {"an empty computer name", QByteArray(""), std::vector<qint32>{named}, named},
        {"another computer", QByteArray("another-computer.example"), std::vector<qint32>{named}, std::nullopt},
        {"no process named", hostName, std::nullopt, us},
        {"an empty process", hostName, std::vector<qint32>{}, us},
        {"process 0", hostName, std::vector<qint32>{0}, us},
        {"a process below 0", hostName, std::vector<qint32>{-5}, us},
    };
    for (const auto &c0 : cases) {
        SCOPED_TRACE(c0.what);
        // Each case gets a fresh, unmapped 10 by 10 window, so properties never carry over from
        // one case to the next. This connection is the window's client, so the fallback cases
        // expect this test's own pid.
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        if (c0.machine)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.clientMachine, XCB_ATOM_STRING, 8,
                                uint32_t(c0.machine->size()), c0.machine->constData());
        // A property is set only when the case has one. An empty pid vector writes a property of
        // length zero, which is not the same as no property at all.
        if (c0.pid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.pid, XCB_ATOM_CARDINAL, 32, uint32_t(c0.pid->size()),
                                c0.pid->data());
        EXPECT_EQ(WindowProcess::of(c, window, atoms), c0.process);
        xcb_destroy_window(c, window);
    }
    xcb_disconnect(c);
}
