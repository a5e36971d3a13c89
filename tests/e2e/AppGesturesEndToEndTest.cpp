// Gesture figures in one desktop application, through the real solvane
// binary signed in against its own local backend (bench/App/app-gestures):
// rewrites (a line selected, a double tap), asks (a tap, the request typed
// once the pill has been seen, Return) and asks typed at once after the tap
// (sent with Ctrl+Return, as a request typed ahead of the pill goes), each
// checked from outside: the field's text (copied out of it, or, in a
// terminal, what reached the program at the prompt), the user's clipboard,
// the requests the backend received and what our windows said. Prints
// "[gestures] …" lines: each failed run with what the user was told, and the
// counts. A bench, not part of the suite: it runs only when
// SOLVANE_GESTURE_APP names the application:
//   kwrite, gedit, mousepad (GTK 3), focuswriter (Qt 6, rich text), gnome-text-editor (GTK 4),
//   texstudio (Qt 5, an editor of its own: a filler on the bus, no text shown),
//   gtk4-fixture (GTK 4's text view), qt-fixture (Qt 6 plain text),
//   thunderbird (its compose body), xterm, xfce4-terminal, kgx (GNOME Console),
//   qterminal (Qt 5, its view a filler on the bus), gnome-terminal (its windows
//   shown by a server process), alacritty (its selections served by a second
//   X connection),
//   localc (LibreOffice Calc: a cell being edited), gnumeric (a cell being
//   edited), lowriter (LibreOffice Writer), pluma, geany, zim (a notebook's
//   page), gtk4-demo (GTK 4's text view), gnome-builder, swing (a Swing text
//   area, tests/fixtures/SwingTextApp.java, through Java's accessibility
//   bridge), emacs (GTK, default keys: its reply is judged on the clipboard,
//   its buffer left as it was), falkon (QtWebEngine: a text area on a page
//   opened from a file), lyx (LyX, Qt 5: a document of its own, each line a
//   paragraph), nedit (NEdit, Motif: its window found by its title), dillo
//   (Dillo, FLTK: a text area on a page opened from a file), idle (IDLE, Tk:
//   an editor window on a file), poedit (Poedit: an untranslated entry's
//   translation field).
// Each run also counts the gestures that put the user's own clipboard into
// the field.
// SOLVANE_GESTURE_RUNS="rewrites asks at-once" (default "10 10 3");
// SOLVANE_GESTURE_SHOTS=DIR keeps a screenshot and the log of each failure.

#include "DesktopApplication.h"
#include "OnboardedUserTest.h"
#include "Rewrite/RewriteHUDCopy.h"
#include "RunningApplication.h"
#include "TargetApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace solvane;

namespace {

constexpr const char *kStatusTitle = "Solvane status";

// What the local backend's writer gives back for a selection: white space
// folded, sentence starts and a standalone "i" capitalised, a full stop.
QString polished(const QString &text)
{
    QString line = text.simplified();
    line.replace(QRegularExpression(QStringLiteral("(^| )i( |$)")), QStringLiteral("\\1I\\2"));
    if (!line.isEmpty())
        line[0] = line[0].toUpper();
    if (!line.isEmpty() && line.back().isLetterOrNumber())
        line += u'.';
    return line;
}

void key(const QString &keys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
    arguments << keys.split(u' ', Qt::SkipEmptyParts);
    test::xdotool(arguments);
}

// Whether the primary selection holds `selected` (white space at its ends
// aside) within two seconds.
QString lastPrimary;

bool primaryHolds(const QString &selected)
{
    return test::waitUntil(
        [&] {
            const test::ToolRun primary = test::runTool(
                QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")}, {},
                2000);
            lastPrimary = primary.exitCode == 0 ? QString::fromUtf8(primary.output) : QStringLiteral("<no primary>");
            return QString::fromUtf8(primary.output).trimmed() == selected.trimmed();
        },
        2000);
}

// Whether the selection, copied, is `selected` (the clipboard is set again
// before each gesture).
bool copiedSelectionIs(const QString &selected)
{
    const QString marker = QStringLiteral("(nothing copied)");
    test::setClipboard(marker);
    key(QStringLiteral("ctrl+c"));
    std::optional<QString> text;
    test::waitUntil([&] { return (text = test::clipboardText()) && *text != marker; }, 2000);
    lastPrimary = QStringLiteral("copied: ") + text.value_or(QStringLiteral("<none>"));
    return text && text->trimmed() == selected.trimmed();
}

// The application under measure: started with a field to work in, its text
// set and a part selected, and its text read back.
class Target
{
public:
    virtual ~Target() = default;
    virtual bool isRunning() const = 0;
    virtual quint32 window() const = 0;
    // Fills the field with `text` and selects `selected`, a part of it;
    // false when the selection did not show.
    virtual bool prepare(const QString &text, const QString &selected) = 0;
    // The field's text after a gesture (in a terminal: the line the program
    // at the prompt received).
    virtual std::optional<QString> read() = 0;
    virtual bool isTerminal() const { return false; }
    // `typed` as the application holds it once pasted (LyX folds a run of
    // spaces into one).
    virtual QString held(const QString &typed) const { return typed; }
    // A field of one line (a spreadsheet's cell): the selection is its end.
    virtual bool holdsOneLine() const { return false; }
    // An editor whose Control keys are its own commands: no key is sent to
    // it, and the reply waits on the clipboard.
    virtual bool keepsItsKeys() const { return false; }
    // Puts the keyboard back in the field after a preparation that did not
    // take (a dialog the application put up closed with Escape, a click in
    // the window's middle).
    virtual void refocus()
    {
        const test::ToolRun active = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        if (QString::fromUtf8(active.output).trimmed().toUInt() != window())
            key(QStringLiteral("Escape"));
        const auto frame = test::windowGeometry(window());
        if (!frame)
            return;
        test::xdotool({QStringLiteral("mousemove"), QString::number(frame->center().x()),
                       QString::number(frame->center().y()), QStringLiteral("click"), QStringLiteral("1")});
        test::spin(300);
    }

    void activate() const
    {
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window())});
    }
};

// The field's text copied out of it (select all, copy) and the selection
// put back by the next prepare.
std::optional<QString> copiedText(const QString &selectAll = QStringLiteral("ctrl+a"),
                                  const QString &copy = QStringLiteral("ctrl+c"))
{
    const QString marker = QStringLiteral("(nothing copied)");
    test::setClipboard(marker);
    key(selectAll + u' ' + copy);
    std::optional<QString> text;
    const auto copied = [&] { return (text = test::clipboardText()) && *text != marker; };
    // A busy application may drop the copy key: it is pressed once more.
    if (!test::waitUntil(copied, 3000)) {
        key(copy);
        test::waitUntil(copied, 5000);
    }
    if (!text || *text == marker)
        return std::nullopt;
    text->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text->endsWith(u'\n'))
        text->chop(1);
    return text;
}

// A text editor's document: the whole text pasted (no completion or
// correction acts on it), the line selected from its start to its end.
class EditorTarget : public Target
{
public:
    EditorTarget(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                 const QString &windowName = {}, int timeoutMs = 40000)
        : m_app(std::make_unique<test::DesktopApplication>(program, arguments, environment, windowName, timeoutMs))
    {
    }
    bool isRunning() const override { return m_app->isRunning(); }
    quint32 window() const override { return m_document ? m_document : m_app->window(); }

    bool prepare(const QString &text, const QString &selected) override
    {
        activate();
        focusField();
        test::setClipboard(pasted(text));
        test::spin(200); // the application hears that the clipboard changed hands
        key(QStringLiteral("ctrl+a ctrl+v"));
        test::spin(400);
        const int line = int(text.left(text.indexOf(selected)).count(u'\n'));
        QString keys = QStringLiteral("ctrl+Home");
        for (int i = 0; i < line; ++i)
            keys += QStringLiteral(" Down");
        keys += QStringLiteral(" Home ") + lineEnd;
        key(keys);
        return copiedSelectionIs(selected);
    }

    std::optional<QString> read() override
    {
        activate();
        return copiedText();
    }


    // Where a click puts the keyboard in the field, relative to the window
    // (none: the field has it from the start).
    std::optional<QPoint> fieldPoint;

protected:
    // The keys that select a line from its start to its end.
    QString lineEnd = QStringLiteral("shift+End");
    // What is put on the clipboard and pasted for `text` to show.
    virtual QString pasted(const QString &text) const { return text; }

    void focusField() const
    {
        if (!fieldPoint)
            return;
        const auto frame = m_app->geometry();
        if (!frame)
            return;
        test::xdotool({QStringLiteral("mousemove"), QString::number(frame->x() + fieldPoint->x()),
                       QString::number(frame->y() + fieldPoint->y()), QStringLiteral("click"), QStringLiteral("1")});
        test::spin(200);
    }

    std::unique_ptr<test::DesktopApplication> m_app;
    quint32 m_document = 0;
};

// Thunderbird: its main window on a prepared profile (a local account and an
// identity, so no account wizard), then a new message; the body is clicked.
class ThunderbirdTarget : public Target
{
public:
    explicit ThunderbirdTarget(const QString &profile)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), profile);
        m_main = std::make_unique<test::DesktopApplication>(
            QStringLiteral("thunderbird"), QStringList{QStringLiteral("--no-remote"), QStringLiteral("-profile"), profile},
            environment, QStringLiteral("Mozilla Thunderbird"), 180000);
        if (!m_main->isRunning())
            return;
        // A new message, asked for again while none shows (a busy start
        // may drop the first).
        for (int attempt = 0; attempt < 4 && m_compose == 0; ++attempt) {
            test::spin(3000);
            test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_main->window()),
                           QStringLiteral("key"), QStringLiteral("ctrl+n")});
            test::waitUntil(
                [&] {
                    const test::ToolRun run = test::runTool(QStringLiteral("xdotool"),
                                                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                             QStringLiteral("--name"), QStringLiteral("^Write")});
                    m_compose = QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts).value(0).toUInt();
                    return m_compose != 0;
                },
                30000);
        }
        test::spin(3000);
    }
    bool isRunning() const override { return m_main && m_main->isRunning() && m_compose != 0; }
    quint32 window() const override { return m_compose; }

    bool prepare(const QString &text, const QString &selected) override
    {
        activate();
        const auto frame = test::windowGeometry(m_compose);
        if (!frame)
            return false;
        // The body, well below the address and subject rows.
        test::xdotool({QStringLiteral("mousemove"), QString::number(frame->x() + frame->width() / 2),
                       QString::number(frame->y() + frame->height() * 3 / 4), QStringLiteral("click"), QStringLiteral("1")});
        test::spin(200);
        test::setClipboard(text);
        test::spin(200); // the application hears that the clipboard changed hands
        key(QStringLiteral("ctrl+a ctrl+v"));
        test::spin(500);
        const int line = int(text.left(text.indexOf(selected)).count(u'\n'));
        QString keys = QStringLiteral("ctrl+Home");
        for (int i = 0; i < line; ++i)
            keys += QStringLiteral(" Down");
        keys += QStringLiteral(" Home shift+End");
        key(keys);
        return copiedSelectionIs(selected);
    }

    std::optional<QString> read() override
    {
        activate();
        return copiedText();
    }

private:
    std::unique_ptr<test::DesktopApplication> m_main;
    quint32 m_compose = 0;
};

// A spreadsheet (LibreOffice Calc, Gnumeric): cell A1 being edited, its
// text pasted into the cell's editor and its end selected; read back by
// leaving the editor and copying the cell.
class CellTarget : public Target
{
public:
    CellTarget(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               const QString &windowName)
    {
        m_app = std::make_unique<test::DesktopApplication>(program, arguments, environment, windowName, 90000);
        test::spin(3000);
    }
    bool isRunning() const override { return m_app->isRunning(); }
    quint32 window() const override { return m_app->window(); }
    bool holdsOneLine() const override { return true; }
    void refocus() override {}

    bool prepare(const QString &text, const QString &selected) override
    {
        activate();
        key(QStringLiteral("Escape ctrl+Home"));
        test::setClipboard(text);
        test::spin(200); // the application hears that the clipboard changed hands
        key(QStringLiteral("Delete F2 ctrl+v"));
        test::spin(400);
        QString keys = QStringLiteral("End");
        for (qsizetype i = 0; i < selected.size(); ++i)
            keys += QStringLiteral(" shift+Left");
        key(keys);
        return copiedSelectionIs(selected);
    }

    std::optional<QString> read() override
    {
        activate();
        // Return leaves the editor with what it holds; the copy is of A1.
        key(QStringLiteral("Return ctrl+Home"));
        test::spin(300);
        return copiedText(QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+c"));
    }

private:
    std::unique_ptr<test::DesktopApplication> m_app;
};

// An editor whose start may put a notice over its document (LibreOffice
// Writer's tip of the day on a fresh profile, LyX's word that a document
// class cannot be typeset): the notice is closed as a user closes it, then
// the window whose title holds `document` (a pattern too) is worked in as
// an editor's.
class NoticedEditorTarget : public EditorTarget
{
public:
    NoticedEditorTarget(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                        const QString &notice, const QString &document, int timeoutMs, const QString &closingKey = QStringLiteral("Escape"))
        : EditorTarget(program, arguments, environment, notice + u'|' + document, timeoutMs)
    {
        if (!m_app->isRunning())
            return;
        m_app->dismiss(notice, 15000, closingKey);
        test::waitUntil(
            [&] {
                const test::ToolRun active = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
                const test::ToolRun title = test::runTool(
                    QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
                if (QString::fromUtf8(title.output).contains(document))
                    m_document = active.output.trimmed().toUInt();
                return m_document != 0;
            },
            60000);
        test::spin(2000);
    }
    bool isRunning() const override { return m_app->isRunning() && m_document != 0; }
};

// LyX on a document of its own (a user directory made beforehand, so no
// welcome document opens too). A paragraph ends where pasted plain text
// has an empty line, and the document copies out with one between
// paragraphs: each line of the text is a paragraph.
class LyxTarget : public NoticedEditorTarget
{
public:
    LyxTarget(const QString &document, const QProcessEnvironment &environment)
        : NoticedEditorTarget(QStringLiteral("lyx"), {document}, environment, QStringLiteral("Document class not available"),
                              QFileInfo(document).fileName(), 240000)
    {
    }
    QString held(const QString &typed) const override
    {
        static const QRegularExpression spaces(QStringLiteral(" {2,}"));
        return QString(typed).replace(spaces, QStringLiteral(" "));
    }
    std::optional<QString> read() override
    {
        std::optional<QString> text = NoticedEditorTarget::read();
        if (text)
            text->replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        return text;
    }

protected:
    QString pasted(const QString &text) const override { return QString(text).replace(u'\n', QStringLiteral("\n\n")); }
};

// Poedit on a catalogue whose first entry, shown at the start, has no
// translation yet: its translation field is clicked once the panes have been
// laid out, and each line but the last ends in the "\\n" it shows for a line
// break, left out of the selection.
class PoeditTarget : public EditorTarget
{
public:
    PoeditTarget(const QString &catalogue, const QProcessEnvironment &environment)
        : EditorTarget(QStringLiteral("poedit"), {catalogue}, environment,
                       QRegularExpression::escape(QFileInfo(catalogue).fileName()), 90000)
    {
        fieldPoint = QPoint(320, 590);
        lineEnd = QStringLiteral("shift+End shift+Left shift+Left");
        test::spin(3000);
    }
    // A click that missed the field leaves the keys in the list of entries,
    // where Ctrl+A selects them all and the field goes blank: Home there
    // selects the first entry alone.
    void refocus() override
    {
        activate();
        key(QStringLiteral("Home"));
        test::spin(300);
    }
};

// Emacs with its default keys on a file: the buffer typed in, the line marked
// as a region from the keyboard (it goes to the primary selection), read
// back by marking the whole buffer and copying it with Emacs's own keys.
class EmacsTarget : public Target
{
public:
    explicit EmacsTarget(const QString &home, const QProcessEnvironment &environment)
    {
        const QString file = home + QStringLiteral("/notes.txt");
        QFile(file).open(QIODevice::WriteOnly);
        m_app = std::make_unique<test::DesktopApplication>(QStringLiteral("emacs"), QStringList{QStringLiteral("-Q"), file},
                                                           environment, QString(), 60000);
        test::spin(1000);
    }
    bool isRunning() const override { return m_app->isRunning(); }
    quint32 window() const override { return m_app->window(); }
    bool keepsItsKeys() const override { return true; }

    bool prepare(const QString &text, const QString &selected) override
    {
        activate();
        key(QStringLiteral("ctrl+x h BackSpace"));
        test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
        test::spin(200);
        const int line = int(text.left(text.indexOf(selected)).count(u'\n'));
        QString keys = QStringLiteral("alt+less");
        for (int i = 0; i < line; ++i)
            keys += QStringLiteral(" ctrl+n");
        keys += QStringLiteral(" ctrl+a ctrl+space ctrl+e");
        key(keys);
        return primaryHolds(selected);
    }

    std::optional<QString> read() override
    {
        activate();
        return copiedText(QStringLiteral("ctrl+x h"), QStringLiteral("alt+w"));
    }

private:
    std::unique_ptr<test::DesktopApplication> m_app;
};

// A terminal running a loop that writes each line it reads to a file, clears
// the screen and shows that line on its first row: the line of output to
// select is always there, and what the gesture types at the prompt is read
// from the file after a Return.
class TerminalTarget : public Target
{
public:
    // `top`: how far below the window's top its text starts (a header bar
    // above it must not be clicked: a double click there maximises).
    TerminalTarget(const QString &program, const QStringList &prefix, const QString &home, int top)
        : m_lines(home + "/lines"), m_top(top)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        const QString loop = QStringLiteral("while IFS= read -r l; do printf '%s\\n' \"$l\" >> '%1'; clear; "
                                            "printf '%s\\n' \"$l\"; done")
                                 .arg(m_lines);
        m_app = std::make_unique<test::DesktopApplication>(
            program, prefix + QStringList{QStringLiteral("bash"), QStringLiteral("-c"), loop}, environment);
        test::spin(1500);
    }
    bool isRunning() const override { return m_app->isRunning(); }
    quint32 window() const override { return m_app->window(); }
    bool isTerminal() const override { return true; }
    void refocus() override {}

    bool prepare(const QString &text, const QString &selected) override
    {
        activate();
        test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text + u'\n'});
        test::spin(500);
        m_seen = lines().size();
        const auto frame = test::windowGeometry(window());
        if (!frame)
            return false;
        // A triple click on the first row, found from the top down once
        // (a window manager may have moved the window since it showed).
        QList<int> downs;
        if (m_rowDown)
            downs << m_rowDown;
        for (int down = m_top; down <= m_top + 200; down += 6)
            downs << down;
        for (const int down : downs) {
            test::xdotool({QStringLiteral("mousemove"), QString::number(frame->x() + frame->width() / 5),
                           QString::number(frame->y() + down), QStringLiteral("click"), QStringLiteral("--repeat"),
                           QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
            test::spin(300);
            const test::ToolRun primary = test::runTool(
                QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")}, {},
                3000);
            lastPrimary = QString::fromUtf8(primary.output);
            if (QString::fromUtf8(primary.output).trimmed() == selected.trimmed()) {
                m_rowDown = down;
                return true;
            }
        }
        return false;
    }

    std::optional<QString> read() override
    {
        activate();
        key(QStringLiteral("Return"));
        QStringList now;
        test::waitUntil([&] { return (now = lines()).size() > m_seen; }, 3000);
        if (now.size() <= m_seen)
            return std::nullopt;
        return now.mid(m_seen).join(u'\n');
    }

private:
    QStringList lines() const
    {
        QFile file(m_lines);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<test::DesktopApplication> m_app;
    QString m_lines;
    qsizetype m_seen = 0;
    int m_rowDown = 0;
    int m_top = 0;
};

// The test fixtures (Qt 6 and GTK 4) as a user's editor: the multi-line
// field focused; prepared and read like an editor.
class FixtureTarget : public EditorTarget
{
public:
    FixtureTarget(const QString &executable, const QString &home)
        : EditorTarget(executable, {QStringLiteral("--title"), QStringLiteral("Gesture fixture"), QStringLiteral("--multi"),
                                    QStringLiteral("start"), QStringLiteral("--focus"), QStringLiteral("multi")},
                       environmentWithHome(home))
    {
    }

private:
    static QProcessEnvironment environmentWithHome(const QString &home)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home);
        return environment;
    }
};

// `content` written to the file at `path`; false when it could not be.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QProcessEnvironment privateHome(const QString &home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    return environment;
}

bool writeThunderbirdProfile(const QString &dir)
{
    QDir().mkpath(dir + QStringLiteral("/Mail/Local Folders"));
    QFile prefs(dir + QStringLiteral("/user.js"));
    if (!prefs.open(QIODevice::WriteOnly))
        return false;
    const char *const lines[] = {
        R"(user_pref("mail.accountmanager.accounts", "account1");)",
        R"(user_pref("mail.accountmanager.defaultaccount", "account1");)",
        R"(user_pref("mail.accountmanager.localfoldersserver", "server1");)",
        R"(user_pref("mail.account.account1.server", "server1");)",
        R"(user_pref("mail.account.account1.identities", "id1");)",
        R"(user_pref("mail.identity.id1.fullName", "Ada Lovelace");)",
        R"(user_pref("mail.identity.id1.useremail", "ada@example.com");)",
        R"(user_pref("mail.identity.id1.valid", true);)",
        R"(user_pref("mail.server.server1.type", "none");)",
        R"(user_pref("mail.server.server1.hostname", "Local Folders");)",
        R"(user_pref("mail.server.server1.name", "Local Folders");)",
        R"(user_pref("mail.server.server1.userName", "nobody");)",
        R"(user_pref("mail.server.server1.directory-rel", "[ProfD]Mail/Local Folders");)",
        R"(user_pref("mail.provider.suppress_dialog_on_startup", true);)",
        R"(user_pref("mail.provider.enabled", false);)",
        R"(user_pref("mailnews.start_page.enabled", false);)",
        R"(user_pref("mail.shell.checkDefaultClient", false);)",
        R"(user_pref("mail.spellcheck.inline", false);)",
        R"(user_pref("app.update.enabled", false);)",
        R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
        R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
        R"(user_pref("mail.rights.version", 1);)",
        R"(user_pref("mail.inapp.notifications.enabled", false);)",
    };
    for (const char *line : lines)
        prefs.write(QByteArray(line) + '\n');
    return true;
}

class AppGesturesEndToEndTest : public test::OnboardedUserTest
{
protected:
    AppGesturesEndToEndTest() : OnboardedUserTest(QStringLiteral("gestures")) {}

    void SetUp() override
    {
        name = qEnvironmentVariable("SOLVANE_GESTURE_APP");
        if (name.isEmpty())
            GTEST_SKIP() << "a bench: SOLVANE_GESTURE_APP names the application (bench/App/app-gestures)";
        OnboardedUserTest::SetUp();
        shots = qEnvironmentVariable("SOLVANE_GESTURE_SHOTS");
        if (!shots.isEmpty())
            QDir().mkpath(shots);
    }

    std::unique_ptr<Target> startTarget()
    {
        const QString h = home.path();
        if (name == QLatin1String("kwrite")) {
            // A document to open: with none, KWrite shows its welcome page.
            const QString document = h + QStringLiteral("/document.txt");
            if (!writeFile(document, {}))
                return nullptr;
            return std::make_unique<EditorTarget>(QStringLiteral("kwrite"), QStringList{document},
                                                  privateHome(h));
        }
        if (name == QLatin1String("gedit"))
            return std::make_unique<EditorTarget>(QStringLiteral("gedit"), QStringList{QStringLiteral("--standalone")},
                                                  privateHome(h));
        if (name == QLatin1String("mousepad"))
            return std::make_unique<EditorTarget>(QStringLiteral("mousepad"), QStringList{QStringLiteral("--disable-server")},
                                                  privateHome(h));
        if (name == QLatin1String("gnome-text-editor"))
            return std::make_unique<EditorTarget>(QStringLiteral("gnome-text-editor"),
                                                  QStringList{QStringLiteral("--standalone")}, privateHome(h));
        if (name == QLatin1String("focuswriter")) {
            QProcessEnvironment environment = privateHome(h);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            return std::make_unique<EditorTarget>(QStringLiteral("focuswriter"), QStringList{}, environment);
        }
        if (name == QLatin1String("texstudio")) {
            // A document to open, so the editor has the keyboard from the start.
            const QString document = h + QStringLiteral("/document.tex");
            if (!writeFile(document, {}))
                return nullptr;
            QProcessEnvironment environment = privateHome(h);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            // Without TeX installed it warns at its start, over the document
            // (a message Escape does not close).
            return std::make_unique<NoticedEditorTarget>(
                QStringLiteral("texstudio"),
                QStringList{QStringLiteral("--no-session"), QStringLiteral("--start-always"), document}, environment,
                QStringLiteral("^TeXstudio$"), QStringLiteral(" - TeXstudio"), 90000, QStringLiteral("Return"));
        }
        if (name == QLatin1String("gtk4-fixture"))
            return std::make_unique<FixtureTarget>(test::TargetApp::executable(test::TargetApp::Kind::gtk4), h);
        if (name == QLatin1String("qt-fixture"))
            return std::make_unique<FixtureTarget>(test::TargetApp::executable(test::TargetApp::Kind::qt), h);
        if (name == QLatin1String("thunderbird")) {
            const QString profile = h + QStringLiteral("/thunderbird");
            if (!writeThunderbirdProfile(profile))
                return nullptr;
            return std::make_unique<ThunderbirdTarget>(profile);
        }
        if (name == QLatin1String("localc")) {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("HOME"), h);
            environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
            return std::make_unique<CellTarget>(QStringLiteral("localc"),
                                                QStringList{QStringLiteral("--norestore"), QStringLiteral("--nologo")},
                                                environment, QStringLiteral("Untitled"));
        }
        if (name == QLatin1String("gnumeric"))
            return std::make_unique<CellTarget>(QStringLiteral("gnumeric"), QStringList{QStringLiteral("--no-splash")},
                                                privateHome(h), QStringLiteral("Book1"));
        if (name == QLatin1String("lowriter"))
            return std::make_unique<NoticedEditorTarget>(
                QStringLiteral("soffice"),
                QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(h + QStringLiteral("/lo")).toString(),
                            QStringLiteral("--norestore"), QStringLiteral("--writer")},
                privateHome(h), QStringLiteral("^Tip of the Day"), QStringLiteral("LibreOffice Writer"), 180000);
        if (name == QLatin1String("lyx")) {
            // A document of one empty paragraph; the user directory made
            // beforehand (LyX still configures it at its first start).
            QDir().mkpath(h + QStringLiteral("/.lyx"));
            const QString document = h + QStringLiteral("/notes.lyx");
            if (!writeFile(document, "#LyX 2.3 created this file. For more info see http://www.lyx.org/\n"
                                     "\\lyxformat 544\n\\begin_document\n\\begin_header\n\\textclass article\n"
                                     "\\use_default_options true\n\\language english\n\\inputencoding auto\n\\end_header\n\n"
                                     "\\begin_body\n\n\\begin_layout Standard\n\n\\end_layout\n\n\\end_body\n\\end_document\n"))
                return nullptr;
            return std::make_unique<LyxTarget>(document, privateHome(h));
        }
        if (name == QLatin1String("nedit"))
            // Motif: its window tells no process id, and is found by its title.
            return std::make_unique<EditorTarget>(QStringLiteral("nedit"), QStringList{}, privateHome(h),
                                                  QStringLiteral("^Untitled"));
        if (name == QLatin1String("dillo")) {
            const QString page = h + QStringLiteral("/page.html");
            if (!writeFile(page, "<!doctype html><title>Dillo page</title><textarea cols=60 rows=12></textarea>"))
                return nullptr;
            auto target = std::make_unique<EditorTarget>(
                QStringLiteral("dillo"), QStringList{QUrl::fromLocalFile(page).toString()}, privateHome(h),
                QStringLiteral("Dillo page"));
            target->fieldPoint = QPoint(250, 180);
            return target;
        }
        if (name == QLatin1String("idle")) {
            // An editor window on a file (Debian's launcher: a Python of
            // the user's own may come first on the path). Tk: its window
            // tells no process id, and is found by its title.
            const QString file = h + QStringLiteral("/notes.txt");
            if (!writeFile(file, {}))
                return nullptr;
            return std::make_unique<EditorTarget>(QStringLiteral("/usr/bin/idle"), QStringList{QStringLiteral("-e"), file},
                                                  privateHome(h), QStringLiteral("^notes\\.txt"));
        }
        if (name == QLatin1String("poedit")) {
            const QString catalogue = h + QStringLiteral("/notes.po");
            if (!writeFile(catalogue, "msgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n"
                                      "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                      "\"Content-Transfer-Encoding: 8bit\\n\"\n\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n\n"
                                      "msgid \"A note about the plan\"\nmsgstr \"\"\n\n"
                                      "msgid \"Open\"\nmsgstr \"Ouvrir\"\n\n"
                                      "msgid \"Close\"\nmsgstr \"Fermer\"\n"))
                return nullptr;
            return std::make_unique<PoeditTarget>(catalogue, privateHome(h));
        }
        if (name == QLatin1String("pluma"))
            return std::make_unique<EditorTarget>(QStringLiteral("pluma"), QStringList{}, privateHome(h));
        if (name == QLatin1String("geany"))
            return std::make_unique<EditorTarget>(
                QStringLiteral("geany"), QStringList{QStringLiteral("--new-instance"), QStringLiteral("-c"), h + QStringLiteral("/geany")},
                privateHome(h), QStringLiteral("Geany"));
        if (name == QLatin1String("gtk4-demo"))
            // The demo's plain text view (its undo and redo demo).
            return std::make_unique<EditorTarget>(QStringLiteral("gtk4-demo"), QStringList{QStringLiteral("--run=textundo")},
                                                  privateHome(h));
        if (name == QLatin1String("gnome-builder")) {
            const QString document = h + QStringLiteral("/document.txt");
            if (!writeFile(document, {}))
                return nullptr;
            return std::make_unique<EditorTarget>(QStringLiteral("gnome-builder"), QStringList{document},
                                                  privateHome(h), QStringLiteral("Builder"), 120000);
        }
        if (name == QLatin1String("zim")) {
            // A notebook of its own, opened at its home page.
            const QString notebook = h + QStringLiteral("/notebook");
            QDir().mkpath(notebook);
            QFile config(notebook + QStringLiteral("/notebook.zim"));
            if (!config.open(QIODevice::WriteOnly))
                return nullptr;
            config.write("[Notebook]\nname=Notes\nhome=Home\n");
            config.close();
            return std::make_unique<EditorTarget>(
                QStringLiteral("zim"), QStringList{QStringLiteral("--standalone"), notebook, QStringLiteral("Home")},
                privateHome(h), QStringLiteral("Home"), 60000);
        }
        if (name == QLatin1String("swing")) {
            // A Swing text area through Java's accessibility bridge.
            const QString classes = h + QStringLiteral("/classes");
            QDir().mkpath(classes);
            if (!test::compileSwingFixture(QStringLiteral("SwingTextApp"), classes))
                return nullptr;
            return std::make_unique<EditorTarget>(
                QStringLiteral("java"),
                test::swingFixtureArguments(classes, true, QStringLiteral("SwingTextApp"), {QStringLiteral("Swing text")}),
                privateHome(h), QStringLiteral("Swing text"));
        }
        if (name == QLatin1String("emacs"))
            return std::make_unique<EmacsTarget>(h, privateHome(h));
        if (name == QLatin1String("falkon")) {
            // A page of its own holding a text area, opened from a file.
            const QString page = h + QStringLiteral("/page.html");
            if (!writeFile(page, "<!doctype html><title>Falkon page</title>"
                                 "<textarea autofocus style=\"width: 90%; height: 300px\"></textarea>"))
                return nullptr;
            QProcessEnvironment environment = privateHome(h);
            // Chromium's sandbox does not start as root.
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
            auto target = std::make_unique<EditorTarget>(
                QStringLiteral("falkon"),
                QStringList{QStringLiteral("--no-remote"), QStringLiteral("--no-extensions"),
                            QUrl::fromLocalFile(page).toString()},
                environment, QStringLiteral("Falkon page"), 90000);
            target->fieldPoint = QPoint(300, 250);
            return target;
        }
        if (name == QLatin1String("xfce4-terminal"))
            return std::make_unique<TerminalTarget>(
                QStringLiteral("xfce4-terminal"), QStringList{QStringLiteral("--disable-server"), QStringLiteral("-x")}, h, 4);
        if (name == QLatin1String("kgx"))
            return std::make_unique<TerminalTarget>(QStringLiteral("kgx"), QStringList{QStringLiteral("--")}, h, 56);
        if (name == QLatin1String("xterm"))
            return std::make_unique<TerminalTarget>(QStringLiteral("xterm"), QStringList{QStringLiteral("-e")}, h, 2);
        if (name == QLatin1String("qterminal"))
            return std::make_unique<TerminalTarget>(QStringLiteral("qterminal"), QStringList{QStringLiteral("-e")}, h, 40);
        if (name == QLatin1String("gnome-terminal")) {
            // The terminal's windows belong to its server, which a launcher
            // asks over the session bus: a server of the test's own, started
            // by the shell the launcher then runs as (its child, so stopped
            // with it), under a name of its own.
            const QString launch = QStringLiteral(
                "/usr/libexec/gnome-terminal-server --app-id io.solvane.GestureTerminal & "
                "gdbus wait --session --timeout 30 io.solvane.GestureTerminal && "
                "exec gnome-terminal --app-id io.solvane.GestureTerminal --wait -- \"$@\"");
            return std::make_unique<TerminalTarget>(QStringLiteral("bash"),
                                                    QStringList{QStringLiteral("-c"), launch, QStringLiteral("gnome-terminal")},
                                                    h, 16);
        }
        if (name == QLatin1String("alacritty"))
            // Its text starts at the window's very top, which the window's
            // reported position places a title bar's height lower.
            return std::make_unique<TerminalTarget>(QStringLiteral("alacritty"), QStringList{QStringLiteral("-e")}, h, -16);
        return nullptr;
    }

    QJsonArray requests() const { return app.backend->aiProxyRequests(email); }

    // What our windows say now, among the sentences a gesture can end with.
    QString saidNow()
    {
        static const QRegularExpression said(
            QStringLiteral(".*(Rewrit|prompt|Copied|Nothing|Couldn|insert|elect|[Tt]ry|timed|limit|wrong|connect|[Ss]ign|"
                           "rror|ailed|offline|long|paste).*"));
        return app.ui.nameMatching(app.pid(), said).value_or(QString());
    }

    // Watches what the user is told until our displays have gone (or
    // `timeoutMs`); the sentences, in the order they showed.
    // `pillIsNews`: the pill showing is worth telling (after a double tap).
    QStringList toldUntilGone(int timeoutMs, bool pillIsNews)
    {
        QStringList told;
        QElapsedTimer quiet, unchanged;
        unchanged.start();
        test::waitUntil(
            [&] {
                QString now = saidNow();
                if (now.isEmpty() && pillIsNews && app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text"))
                    && !told.contains(QStringLiteral("(the pill opened)")))
                    now = QStringLiteral("(the pill opened)");
                if (!now.isEmpty() && (told.isEmpty() || told.last() != now)) {
                    told << now;
                    unchanged.restart();
                }
                // A sentence that stays up (a pill left showing how it ended).
                if (!told.isEmpty() && told.last() != RewriteHUDCopy::working() && unchanged.elapsed() > 6000)
                    return true;
                const bool shown = test::visibleWindowNamed(QString::fromLatin1(kStatusTitle), app.pid())
                                   || test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid());
                if (shown || !now.isEmpty()) {
                    quiet.invalidate();
                    return false;
                }
                if (!quiet.isValid())
                    quiet.start();
                // Gone for a moment: the gesture has ended.
                return quiet.elapsed() > 700;
            },
            timeoutMs);
        told.removeAll(RewriteHUDCopy::working());
        return told;
    }

    struct Outcome
    {
        bool passed = false;
        QString summary;
    };

    // After a gesture over `selected` in `before`: the outcome, from outside.
    Outcome judge(Target &target, const QString &kind, int round, const QString &before, const QString &selected,
                  const QString &clipboard, const QJsonValue &lastBefore, const QElapsedTimer &since, qsizetype logBefore)
    {
        QStringList told = toldUntilGone(30000, kind == QLatin1String("rewrite"));
        const qint64 endedMs = since.elapsed();
        const QJsonArray sent = requests();
        // Counted from the newest request before the gesture: the backend
        // keeps only a user's latest hundred.
        int count = int(sent.size());
        for (int i = count - 1; i >= 0 && !lastBefore.isUndefined(); --i) {
            if (sent[i] == lastBefore) {
                count = int(sent.size()) - 1 - i;
                break;
            }
        }
        QString body;
        if (count > 0)
            body = QString::fromUtf8(QJsonDocument(sent.last().toObject()).toJson(QJsonDocument::Compact));
        const bool withSelection = body.contains(QString(selected).replace(u'\n', QStringLiteral("\\n")).trimmed());
        const QString reply = polished(selected);
        // An editor with keys of its own keeps its text; the reply waits on
        // the clipboard, and the user is told how to put it in.
        const QString clipboardAfter = target.keepsItsKeys() ? reply : clipboard;
        std::optional<QString> clip;
        test::waitUntil([&] { return (clip = test::clipboardText()) == clipboardAfter; }, 3000);
        QString expected = before;
        expected.replace(selected, reply);
        const std::optional<QString> after = target.read();
        const bool inPlace = target.isTerminal() ? after == reply : after == (target.keepsItsKeys() ? before : expected);
        // The user's own clipboard pasted where the reply should have gone:
        // the worst a paste can do, counted on its own.
        const bool clipboardPasted = after && after->contains(clipboard);
        ++judged;
        clipboardInField += clipboardPasted ? 1 : 0;
        const bool toldRight = target.keepsItsKeys()
                                   ? told.contains(RewriteHUDCopy::copiedForOwnKeys(QStringLiteral("Ctrl+Y")))
                                   : !target.isTerminal() || kind != QLatin1String("rewrite")
                                         || told.contains(RewriteHUDCopy::typedAtPrompt());
        const bool asked = kind == QLatin1String("rewrite")
                           || (pillHeld.startsWith(QStringLiteral("the pill held \"make it formal\""))
                               && body.contains(QStringLiteral("make it formal")));
        Outcome outcome;
        outcome.passed = count == 1 && withSelection && inPlace && clip == clipboardAfter && toldRight && asked;
        outcome.summary = QStringLiteral("told \"%1\"; %2 request(s)%3; %4 \"%5\"; clipboard %6; ended after %7 ms")
                              .arg(told.join(QStringLiteral("\" then \"")))
                              .arg(count)
                              .arg(count > 0 ? (withSelection ? QStringLiteral(" with the selection")
                                                              : QStringLiteral(" WITHOUT the selection"))
                                             : QString())
                              .arg(target.isTerminal() ? QStringLiteral("the prompt got") : QStringLiteral("the field holds"))
                              .arg(after ? QString(*after).replace(u'\n', QStringLiteral(" / ")) : QStringLiteral("<unread>"))
                              .arg(clip == clipboard ? QStringLiteral("the user's")
                                   : clip == reply   ? QStringLiteral("the reply")
                                                     : QStringLiteral("\"%1\"").arg(clip.value_or(QStringLiteral("<none>"))))
                              .arg(endedMs);
        if (kind != QLatin1String("rewrite"))
            outcome.summary += QStringLiteral("; ") + pillHeld;
        if (clipboardPasted)
            outcome.summary += QStringLiteral("; THE USER'S CLIPBOARD went into the field");
        if (!outcome.passed && !shots.isEmpty()) {
            const QString stem = QStringLiteral("%1/%2-%3-%4").arg(shots, name, QString(kind).replace(u' ', u'-')).arg(round);
            test::runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), stem + ".png"});
            QFile log(stem + QStringLiteral(".log"));
            if (log.open(QIODevice::WriteOnly))
                log.write(app.logText().mid(logBefore).toUtf8());
        }
        return outcome;
    }

    // One gesture of `kind` in round `round`; `gesture` performs it.
    Outcome run(Target &target, const QString &kind, int round, const std::function<void()> &gesture)
    {
        const QString selected = target.held(QStringLiteral("round %1 i think  this plan works").arg(round));
        const QString before = target.isTerminal() ? selected
                               : target.holdsOneLine() ? QStringLiteral("note: ") + selected
                                                       : QStringLiteral("first line stays\n%1\nlast line stays").arg(selected);
        bool prepared = target.prepare(before, selected);
        for (int attempt = 0; attempt < 2 && !prepared; ++attempt) {
            target.refocus();
            prepared = target.prepare(before, selected);
        }
        if (!prepared) {
            if (!shots.isEmpty())
                test::runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         QStringLiteral("%1/%2-unprepared-%3.png").arg(shots, name).arg(round)});
            return {false, QStringLiteral("the selection did not show (not counted as the product's): primary \"%1\"")
                               .arg(lastPrimary)};
        }
        // The user's clipboard, still theirs when the gesture begins: a copy
        // the application answered late (the preparation's own) is let land
        // first, and the clipboard set again.
        const QString clipboard = QStringLiteral("copied before %1 %2").arg(kind).arg(round);
        const auto settled = [&] {
            test::setClipboard(clipboard);
            test::spin(300);
            return test::clipboardText() == clipboard;
        };
        if (!settled() && (test::spin(1500), !settled()))
            return {false, QStringLiteral("the application changed the clipboard before the gesture (not counted as the product's): \"%1\"")
                               .arg(test::clipboardText().value_or(QStringLiteral("<none>")))};
        const QJsonArray sentBefore = requests();
        const QJsonValue lastBefore = sentBefore.isEmpty() ? QJsonValue(QJsonValue::Undefined) : sentBefore.last();
        const qsizetype logBefore = app.logText().size();
        pillHeld.clear();
        QElapsedTimer since;
        since.start();
        gesture();
        return judge(target, kind, round, before, selected, clipboard, lastBefore, since, logBefore);
    }

    void waitForPillThenType()
    {
        // The pill's field, then the request typed into it once the pill
        // has been seen (a request typed before it could be, within 0.8 s
        // of its showing, goes only with Ctrl+Return).
        test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); },
                        8000);
        test::spin(1000);
        app.type(QStringLiteral("make it formal"));
    }

    // `send` (Return, or Ctrl+Return for a request typed ahead of the pill)
    // once the pill's field holds the request (or after 8 s: what it held
    // then is kept for the outcome).
    void sendWhenTyped(const QString &send)
    {
        QElapsedTimer waited;
        waited.start();
        std::optional<QString> held;
        test::waitUntil(
            [&] {
                held = app.askText();
                return held == QStringLiteral("make it formal");
            },
            8000);
        pillHeld = held ? QStringLiteral("the pill held \"%1\" after %2 ms").arg(*held).arg(waited.elapsed())
                        : QStringLiteral("no pill field after %1 ms").arg(waited.elapsed());
        // The user reads it first.
        test::spin(1300);
        key(send);
    }

    void series(Target &target, const QString &kind, int runs, const std::function<void()> &gesture)
    {
        int passed = 0, counted = 0;
        for (int i = 1; i <= runs; ++i) {
            const Outcome outcome = run(target, kind, i, gesture);
            // A run the preparation spoiled says so, and is not counted.
            if (outcome.summary.contains(QStringLiteral("(not counted as the product's)"))) {
                std::printf("[gestures] %s %s run %d not run: %s\n", qPrintable(name), qPrintable(kind), i,
                            qPrintable(outcome.summary));
                std::fflush(stdout);
                continue;
            }
            ++counted;
            passed += outcome.passed ? 1 : 0;
            std::printf("[gestures] %s %s run %d %s: %s\n", qPrintable(name), qPrintable(kind), i,
                        outcome.passed ? "held" : "FAILED", qPrintable(outcome.summary));
            std::fflush(stdout);
            // What a failure left behind goes before the next run.
            // (In a terminal only the pill takes it: the program at the
            // prompt would read it.)
            // (An editor with keys of its own gets none: Escape there is a
            // prefix of the next command. It goes only to a pill still up.)
            const bool pillUp = test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid())
                                || test::visibleWindowNamed(QString::fromLatin1(kStatusTitle), app.pid());
            if (target.isTerminal() ? bool(app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")))
                                    : !target.keepsItsKeys() || pillUp)
                key(QStringLiteral("Escape"));
            test::spin(outcome.passed ? 300 : 1500);
        }
        std::printf("[gestures] %s %s: %d/%d (of %d run)\n", qPrintable(name), qPrintable(kind), passed, runs, counted);
        std::fflush(stdout);
        totals << QStringLiteral("%1 %2/%3").arg(kind).arg(passed).arg(runs);
    }

    QString name;
    QString shots;
    QString pillHeld;
    int typedShots = 0;
    QTemporaryDir home;
    QStringList totals;
    int judged = 0;
    int clipboardInField = 0;
};

} // namespace

TEST_F(AppGesturesEndToEndTest, RewritesAsksAndRequestsTypedAtOnce)
{
    ASSERT_TRUE(home.isValid());
    app.keepErrorOutput = true;
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    std::unique_ptr<Target> target = startTarget();
    ASSERT_TRUE(target) << "no such application: " << name.toStdString();
    ASSERT_TRUE(target->isRunning()) << name.toStdString() << " showed no window";

    QList<int> runs{10, 10, 3};
    const QStringList given = qEnvironmentVariable("SOLVANE_GESTURE_RUNS").split(u' ', Qt::SkipEmptyParts);
    for (int i = 0; i < given.size() && i < 3; ++i)
        runs[i] = given[i].toInt();

    series(*target, QStringLiteral("rewrite"), runs[0], [&] { test::xdotool(test::doubleTapOfControl()); });
    series(*target, QStringLiteral("ask"), runs[1], [&] {
        test::xdotool(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' '));
        waitForPillThenType();
        sendWhenTyped(QStringLiteral("Return"));
    });
    series(*target, QStringLiteral("typed at once"), runs[2], [&] {
        // A tenth of a second after the tap, as the quickest typist starts.
        test::xdotool(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L sleep 0.1 type --delay 20").split(u' ')
                      << QStringLiteral("make it formal"));
        if (!shots.isEmpty()) {
            test::spin(400);
            test::runTool(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QStringLiteral("%1/%2-typed-%3.png").arg(shots, name).arg(++typedShots)});
        }
        // Typed before the pill could be seen: it goes with Ctrl+Return.
        sendWhenTyped(QStringLiteral("ctrl+Return"));
    });
    std::printf("[gestures] %s: %s\n", qPrintable(name), qPrintable(totals.join(QStringLiteral(", "))));
    std::printf("[gestures] %s: the user's clipboard went into the field in %d of %d gestures\n", qPrintable(name),
                clipboardInField, judged);
    if (!shots.isEmpty()) {
        QFile log(shots + QStringLiteral("/") + name + QStringLiteral("-app.log"));
        if (log.open(QIODevice::WriteOnly))
            log.write(app.logText().toUtf8());
    }
}
