/*
 * Tests the workspace helpers that need at most a spawned process: the web-engine detector judging
 * files beside an executable, maps text and a process's program, the desktop-entry index turning a
 * window's instance, class and executable into an entry id and a localized name, the terminal and
 * command-key editor tables choosing a paste key, and the toolkit guess from mapped libraries with
 * what its Control chords do. Fixture files are written into temporary directories by writeFile
 * and entry, so each case reads only what it made. Table-driven tests label each failure with the
 * case that broke.
 */
#include "Platform/Workspace/ApplicationToolkit.h"
#include "Platform/Workspace/DesktopEntryIndex.h"
#include "Platform/Workspace/TerminalEmulators.h"
#include "Platform/Workspace/WebEngineDetector.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace solvane;

namespace {

// Creates the parent folders first, so a nested path such as resources/app.asar can be written
// into a fresh temporary directory. An empty content makes an empty file, which is enough where
// only a file's name and place are judged. ASSERT_TRUE inside a void helper returns only from this
// function, so the calling test goes on after a failed open.
void writeFile(const QString &path, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Builds a minimal desktop entry whose Exec ends in a %U field code. The [Desktop Action new]
// group after it has its own Name and Exec, and the tests expect the entry's own name, never
// Other. For example, entry("Code", "/usr/share/code/code", "Code") gives Type=Application,
// Name=Code, Exec=/usr/share/code/code %U and StartupWMClass=Code.
QByteArray entry(const char *name, const char *exec, const char *wmClass = nullptr, const char *type = "Application")
{
    QByteArray text = "[Desktop Entry]\nType=" + QByteArray(type) + "\nName=" + name + "\nExec=" + exec + " %U\n";
    if (wmClass)
        text += "StartupWMClass=" + QByteArray(wmClass) + "\n";
    text += "[Desktop Action new]\nName=Other\nExec=other\n";
    return text;
}

} // namespace

TEST(WebEngineDetectorTest, RecognisesEngineFilesBesideTheExecutable)
{
    struct Case
    {
        const char *label;
        QStringList files;
        bool webEngine;
    };
    // The first file of each case is the executable handed to the detector, and the rest lie
    // beside it. A .pak file alone is not taken as an engine, but a .pak together with the ICU
    // data file is.
    const Case cases[] = {
        {"electron app", {"app", "v8_context_snapshot.bin", "resources.pak"}, true},
        {"electron asar only", {"app", "resources/app.asar"}, true},
        {"chromium", {"chrome", "chrome_100_percent.pak"}, true},
        {"pak with icu data", {"browser", "resources.pak", "icudtl.dat"}, true},
        {"gecko", {"firefox", "libxul.so"}, true},
        {"gecko omni", {"thunderbird", "omni.ja"}, true},
        {"pak alone is not enough", {"game", "resources.pak"}, false},
        {"plain native", {"editor", "libeditor.so"}, false},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        for (const auto &file : c.files)
            writeFile(dir.filePath(file));
        // Every file is created empty, so only the names and places of the files decide the
        // answer.
        EXPECT_EQ(WebEngineDetector::executableShipsWebEngine(dir.filePath(c.files.first())), c.webEngine) << c.label;
    }
    // An empty path is answered false.
    EXPECT_FALSE(WebEngineDetector::executableShipsWebEngine(QString()));
}

TEST(WebEngineDetectorTest, ReadsRunningProcessesAndRefusesGoneOnes)
{
    // The detector is expected to return the canonical path, so the test compares against the
    // canonical form of its own executable.
    EXPECT_EQ(WebEngineDetector::executableOf(qint32(QCoreApplication::applicationPid())),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // The test binary has no engine files beside it. Process 0 and a number that names no running
    // process both give false.
    EXPECT_FALSE(WebEngineDetector::processShipsWebEngine(qint32(QCoreApplication::applicationPid())));
    EXPECT_FALSE(WebEngineDetector::processShipsWebEngine(0));
    EXPECT_FALSE(WebEngineDetector::processShipsWebEngine(2147483000));
}

// A program started through its "#!" line is the script, as its desktop
// entry names it; a program run by an interpreter otherwise (a script given
// as an argument, a plain file) is the interpreter.
TEST(WebEngineDetectorTest, AProgramStartedByItsInterpreterLineIsItsScript)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("notes-app"));
    const QString plain = dir.filePath(QStringLiteral("notes.sh"));
    // Only the script has a #! line. Both files are made executable for their owner, but only the
    // script is run directly.
    for (const auto &[path, text] : {std::pair{script, QByteArray("#!/bin/sh\nread line\n")},
                                     std::pair{plain, QByteArray("read line\n")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    const QString shell = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath();
    // Run directly, the script is its own program. /bin/sh running the plain file as an argument,
    // or running a -c command, is the shell itself, canonicalized the same way the result is
    // expected to be.
    const struct
    {
        QString program;
        QStringList arguments;
        QString expected;
    } cases[] = {
        {script, {}, script},
        {QStringLiteral("/bin/sh"), {plain}, shell},
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")}, shell},
    };
    for (const auto &c : cases) {
        QProcess process;
        process.start(c.program, c.arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        // The start is told as the exec begins; the new program's arguments
        // are in place a moment later.
        const QString arguments = QStringLiteral("/proc/%1/cmdline").arg(process.processId());
        ASSERT_TRUE(test::waitUntil([&] {
            QFile file(arguments);
            return file.open(QIODevice::ReadOnly) && !file.read(1).isEmpty();
        }, 5000));
        // Each program blocks on "read line" while its standard input stays open, so it is still
        // running when it is asked about here. The kill then ends it.
        EXPECT_EQ(WebEngineDetector::programOf(qint32(process.processId())), c.expected) << c.program.toStdString();
        process.kill();
        process.waitForFinished(3000);
    }
    // Process 0 names no program and gives an empty string.
    EXPECT_EQ(WebEngineDetector::programOf(0), QString());
}

TEST(DesktopEntryIndexTest, MapsWindowsToDesktopEntryIds)
{
    QTemporaryDir user;
    QTemporaryDir system;
    writeFile(system.filePath("applications/org.gnome.gedit.desktop"), entry("Text Editor", "gedit"));
    writeFile(system.filePath("applications/code.desktop"), entry("Code", "/usr/share/code/code", "Code"));
    // This entry has an Exec wrapped in env with a variable set, and it sits in a kde subfolder.
    // The case below expects its id to join folder and file with a dash, as kde-org.kde.kate.
    writeFile(system.filePath("applications/kde/org.kde.kate.desktop"), entry("Kate", "env LANG=C kate"));
    writeFile(system.filePath("applications/vendor-tool.desktop"), entry("Tool", "/opt/vendor/bin/tool-bin"));
    // Type=Link is not an application, so find returns null for it.
    writeFile(system.filePath("applications/link.desktop"), entry("Link", "xdg-open", nullptr, "Link"));
    // The user's folder wins over the system's for the same id.
    writeFile(user.filePath("applications/code.desktop"), entry("My Code", "/usr/share/code/code", "Code"));

    // The folders are passed in order of precedence, user first.
    const DesktopEntryIndex index({user.path(), system.path()});
    ASSERT_NE(index.find("code"), nullptr);
    EXPECT_EQ(index.find("code")->name, "My Code");
    EXPECT_EQ(index.find("link"), nullptr); // not an application

    struct Case
    {
        const char *label;
        QString instance, cls, exe, identifier;
    };
    // The cases go from a direct match down to the fallbacks. StartupWMClass Code gives code.
    // Class Gedit gives the reverse-domain id org.gnome.gedit. An empty instance and class still
    // find kate through its env-wrapped Exec. tool-bin finds vendor-tool through its Exec even
    // though the class is ToolMain. With no entry, the class SolvaneFixture is the id, and with no
    // class either, the executable's file name some-binary is.
    const Case cases[] = {
        {"startup wm class", "code", "Code", "/usr/share/code/code", "code"},
        {"reverse-domain id by class", "gedit", "Gedit", "/usr/bin/gedit", "org.gnome.gedit"},
        {"sub-folder id, env-wrapped exec", "", "", "/usr/bin/kate", "kde-org.kde.kate"},
        {"exec program", "tool", "ToolMain", "/opt/vendor/bin/tool-bin", "vendor-tool"},
        {"no entry: wm class", "fixture", "SolvaneFixture", "/tmp/fixture", "SolvaneFixture"},
        {"no entry, no class: executable", "", "", "/tmp/some-binary", "some-binary"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(index.identifierFor(c.instance, c.cls, c.exe), c.identifier) << c.label;
}

TEST(DesktopEntryIndexTest, NamesAnApplicationInTheUsersLanguage)
{
    QTemporaryDir data;
    writeFile(data.filePath("applications/org.gnome.TextEditor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
              "Name[de_AT]=Texteditor (AT)\nName[sr@latin]=Uređivač teksta\nName[fr]=\nExec=gnome-text-editor\n"
              "[Desktop Action new-window]\nName[de]=Neues Fenster\n");
    // de_AT takes Name[de_AT]. de_CH has no key of its own and falls back to Name[de].
    // sr_RS.UTF-8@latin matches Name[sr@latin]. fr finds only an empty Name[fr] and falls back to
    // Name. C and an empty locale take the plain Name. The action group's Name[de] never replaces
    // the entry's.
    const std::vector<std::pair<QString, QString>> cases = {
        {"de_AT.UTF-8", "Texteditor (AT)"}, {"de_CH.UTF-8", "Texteditor"}, {"de", "Texteditor"},
        {"sr_RS.UTF-8@latin", "Uređivač teksta"}, {"fr_FR.UTF-8", "Text Editor"}, // empty value: not a name
        {"C.UTF-8", "Text Editor"}, {"", "Text Editor"},
    };
    for (const auto &[locale, name] : cases) {
        // Each locale builds its own index over the same folder, so the expected name depends only
        // on the locale passed in.
        const DesktopEntryIndex index({data.path()}, locale);
        ASSERT_NE(index.find("org.gnome.TextEditor"), nullptr);
        EXPECT_EQ(index.find("org.gnome.TextEditor")->name, name) << locale.toStdString();
    }
}

TEST(TerminalEmulatorsTest, RecognisesTerminalsTheirPasteChordAndEditorsWithKeysOfTheirOwn)
{
    struct Case
    {
        const char *label;
        RunningApplication app;
        std::optional<KeyChord> chord;
        bool primary;
        // An editor whose Control keys are commands: no chord is ever sent.
        bool commandKeys = false;
    };
    auto app = [](QString id, QString cls, QString exe) {
        RunningApplication a;
        a.identifier = id;
        a.wmClass = cls;
        a.executable = exe;
        return a;
    };
    // A profile's chord is the one that pastes in that terminal, and pasteReadsPrimary marks the
    // case whose Shift+Insert pastes the primary selection. A class or id that only equals
    // Terminal, and names that only start or end like a known editor's, match neither table.
    const Case cases[] = {
        {"gnome terminal by id", app("org.gnome.Terminal", "Gnome-terminal", "/usr/libexec/gnome-terminal-server"),
         KeyChord::terminalPaste(), false},
        {"konsole by class", app("", "konsole", ""), KeyChord::terminalPaste(), false},
        {"xterm pastes primary", app("xterm", "XTerm", "/usr/bin/xterm"), KeyChord::shiftInsert(), true},
        {"kitty by executable", app("", "", "/usr/bin/kitty"), KeyChord::terminalPaste(), false},
        {"editor", app("org.gnome.gedit", "Gedit", "/usr/bin/gedit"), std::nullopt, false},
        {"a class merely called terminal", app("Terminal", "Terminal", "/opt/game/terminal"), std::nullopt, false},
        {"emacs by class", app("", "Emacs", ""), std::nullopt, false, true},
        {"emacs's gtk build by executable", app("", "", "/usr/bin/emacs-gtk"), std::nullopt, false, true},
        {"emacs by desktop entry", app("emacs", "", ""), std::nullopt, false, true},
        {"a name that only starts like it", app("", "Emacspeak-panel", "/usr/bin/emacspeak-panel"), std::nullopt, false},
        {"gvim by class", app("gvim", "Gvim", "/usr/bin/vim.gtk3"), std::nullopt, false, true},
        {"Debian's vim build by executable", app("", "", "/usr/bin/vim.gtk3"), std::nullopt, false, true},
        {"neovim-qt", app("nvim-qt", "nvim-qt", "/usr/bin/nvim-qt"), std::nullopt, false, true},
        {"neovide", app("", "neovide", "/usr/bin/neovide"), std::nullopt, false, true},
        {"a name that only ends like it", app("", "Kvim-notes", "/usr/bin/kvim-notes"), std::nullopt, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CommandKeyEditors::isCommandKeyEditor(c.app), c.commandKeys) << c.label;
        const auto profile = TerminalEmulators::profileFor(c.app);
        // The presence of a profile is asserted before its fields are read, so a missing profile
        // is never dereferenced.
        ASSERT_EQ(profile.has_value(), c.chord.has_value()) << c.label;
        if (profile) {
            EXPECT_EQ(profile->pasteChord, *c.chord) << c.label;
            EXPECT_EQ(profile->pasteReadsPrimary, c.primary) << c.label;
        }
    }
}

// The toolkit a process draws with, from the libraries it mapped; what its
// Control chords do follows from it, and where no chord goes, which key
// pastes a reply left for it.
TEST(ApplicationToolkitTest, ToldByTheLibrariesMappedAndTellingWhatTheChordsDo)
{
    // Builds one maps-format line with fixed fields and the given path. Only the path varies, and
    // lines are joined for processes that map several libraries.
    auto line = [](const char *path) {
        return QByteArray("7f3a1c000000-7f3a1c0a0000 r-xp 00000000 08:01 1234      ") + path + "\n";
    };
    // Where several libraries show, the cases set the order: GTK wins over the Qt it themes and
    // over Athena beside it, Tk under Python is tk, and Xlib with [heap] tells nothing.
    const struct
    {
        const char *label;
        QByteArray maps;
        Toolkit toolkit;
    } cases[] = {
        {"GTK 3", line("/usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32"), Toolkit::gtk},
        {"GTK 2", line("/usr/lib/x86_64-linux-gnu/libgtk-x11-2.0.so.0.2400.33"), Toolkit::gtk},
        {"GTK 4", line("/usr/lib/x86_64-linux-gnu/libgtk-4.so.1.1000.0"), Toolkit::gtk4},
        {"Qt 5 with GTK's theme plug-in", line("/usr/lib/x86_64-linux-gnu/libQt5Gui.so.5.15.8") + line("/usr/lib/x86_64-linux-gnu/libgtk-3.so.0"), Toolkit::gtk},
        {"Qt 6", line("/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6.4.2"), Toolkit::qt},
        {"Tk under Python", line("/usr/bin/python3.11") + line("/usr/lib/x86_64-linux-gnu/libtk8.6.so"), Toolkit::tk},
        {"Motif", line("/usr/lib/x86_64-linux-gnu/libXm.so.4.0.4"), Toolkit::motif},
        {"FLTK", line("/usr/lib/x86_64-linux-gnu/libfltk.so.1.3"), Toolkit::fltk},
        {"Java", line("/usr/lib/jvm/java-17-openjdk-amd64/lib/libawt_xawt.so"), Toolkit::java},
        {"LibreOffice", line("/usr/lib/libreoffice/program/libmergedlo.so"), Toolkit::libreOffice},
        {"Gecko in a sandbox's paths", line("/app/lib/firefox/libxul.so"), Toolkit::gecko},
        {"Athena", line("/usr/lib/x86_64-linux-gnu/libXaw7.so.7.0.0") + line("/usr/lib/x86_64-linux-gnu/libXt.so.6.0.0"), Toolkit::athena},
        {"Athena beside GTK", line("/usr/lib/x86_64-linux-gnu/libXaw7.so.7.0.0") + line("/usr/lib/x86_64-linux-gnu/libgtk-3.so.0"), Toolkit::gtk},
        {"plain Xlib", line("/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0") + line("[heap]"), Toolkit::unknown},
        {"nothing", QByteArray(), Toolkit::unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApplicationToolkit::ofMaps(c.maps), c.toolkit) << c.label;
    // Process numbers with no maps to read give unknown.
    EXPECT_EQ(ApplicationToolkit::ofProcess(2147483000), Toolkit::unknown);
    EXPECT_EQ(ApplicationToolkit::ofProcess(0), Toolkit::unknown);

    // Each toolkit listed here takes Control clipboard chords. Of the tested ones, only Athena and
    // unknown do not.
    for (const Toolkit known : {Toolkit::gtk, Toolkit::gtk4, Toolkit::qt, Toolkit::tk, Toolkit::motif, Toolkit::fltk,
                                Toolkit::java, Toolkit::libreOffice, Toolkit::gecko, Toolkit::efl, Toolkit::webEngine})
        EXPECT_TRUE(ApplicationToolkit::takesClipboardChords(known)) << int(known);
    EXPECT_FALSE(ApplicationToolkit::takesClipboardChords(Toolkit::athena));
    EXPECT_FALSE(ApplicationToolkit::takesClipboardChords(Toolkit::unknown));

    RunningApplication editor;
    editor.wmClass = QStringLiteral("Notes");
    RunningApplication emacs;
    emacs.wmClass = QStringLiteral("Emacs");
    RunningApplication gvim;
    gvim.wmClass = QStringLiteral("Gvim");
    // ownPasteKey gives nullopt where the toolkit takes chords, Shift+Insert reading the primary
    // selection for Athena, and a default-built key when the toolkit is unknown. For the
    // command-key editors it gives their own key even under GTK.
    EXPECT_EQ(CommandKeyEditors::ownPasteKey(editor, Toolkit::gtk), std::nullopt);
    EXPECT_EQ(CommandKeyEditors::ownPasteKey(editor, Toolkit::athena), (OwnPasteKey{QStringLiteral("Shift+Insert"), true}));
    EXPECT_EQ(CommandKeyEditors::ownPasteKey(editor, Toolkit::unknown), OwnPasteKey{});
    EXPECT_EQ(CommandKeyEditors::ownPasteKey(emacs, Toolkit::gtk), (OwnPasteKey{QStringLiteral("Ctrl+Y"), false}));
    const auto vimKey = CommandKeyEditors::ownPasteKey(gvim, Toolkit::gtk);
    ASSERT_TRUE(vimKey);
    // Only the start of the vim key is pinned, so whatever follows that prefix may change.
    EXPECT_TRUE(vimKey->key.startsWith(QStringLiteral("\"+p"))) << vimKey->key.toStdString();
    EXPECT_FALSE(vimKey->readsPrimary);
}

// Only the WebEngineCore library counts. A helper library whose name starts with WebEngine does
// not, and neither does plain Gui.
TEST(WebEngineDetectorTest, QtsWebEngineIsToldByItsLibraryInTheProcess)
{
    EXPECT_TRUE(WebEngineDetector::mapsShowWebEngine(
        "7f00-7f10 r-xp 00000000 08:01 12 /usr/lib/x86_64-linux-gnu/libQt5WebEngineCore.so.5.15.13\n"));
    EXPECT_TRUE(WebEngineDetector::mapsShowWebEngine("7f00-7f10 r-xp 00000000 08:01 12 /usr/lib/libQt6WebEngineCore.so.6\n"));
    EXPECT_FALSE(WebEngineDetector::mapsShowWebEngine("7f00-7f10 r-xp 00000000 08:01 12 /usr/lib/libQt6WebEngineWidgetsHelper.so\n"));
    EXPECT_FALSE(WebEngineDetector::mapsShowWebEngine("7f00-7f10 r-xp 00000000 08:01 12 /usr/lib/libQt6Gui.so.6\n"));
}
