// What the real solvane binary sends on keys typed right after a tap of
// Control, driven from another X client as a user typing without looking:
// a password typed into a focused password field after a stray tap stays in
// that field, opens no pill and sends nothing; a request typed ahead with its
// Return fills the pill but is sent only by a Return pressed once the pill is
// on the screen; what is typed after a tap in a list, where no pill opens,
// reaches the list whole. With SOLVANE_TYPED_AHEAD_RUNS set, each road runs
// that many times (the password typed 0 to 100 ms after the tap) and the
// passes are printed.

#include "BusFocus.h"
#include "DesktopApplication.h"
#include "E2eSupport.h"
#include "OnboardedUserTest.h"
#include "TargetApp.h"
#include "TitledPage.h"
#include "WebBrowser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace solvane;
using Kind = test::TargetApp::Kind;

namespace {

// A fixture program that says "ready" once its field has the keyboard focus
// and answers each line it is sent with a line of its own (the Swing and
// WebKit windows). Killed when the object goes.
class AnsweringFixture
{
public:
    AnsweringFixture(const QString &program, const QStringList &arguments) { m_process.start(program, arguments); }
    ~AnsweringFixture()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    AnsweringFixture(const AnsweringFixture &) = delete;
    AnsweringFixture &operator=(const AnsweringFixture &) = delete;

    // True once it said "ready", within `timeoutMs` of its start; false when
    // it did not start or ended first.
    bool ready(int timeoutMs)
    {
        if (!m_process.waitForStarted(10000))
            return false;
        test::waitUntil([&] { return heard().contains("ready\n") || m_process.state() == QProcess::NotRunning; }, timeoutMs);
        return m_said.contains("ready\n");
    }
    // What it said since it started or was last asked.
    QByteArray said() { return heard(); }
    qint64 pid() const { return m_process.processId(); }
    // Sends `line`; the rest of the line it answers that begins with
    // `answer`, none when no such line comes within 5 s.
    std::optional<QString> ask(const QByteArray &line, const QByteArray &answer)
    {
        m_said.clear();
        m_process.write(line + '\n');
        test::waitUntil(
            [&] {
                const qsizetype at = heard().indexOf(answer);
                return at >= 0 && m_said.indexOf('\n', at) >= 0;
            },
            5000);
        const qsizetype at = m_said.indexOf(answer);
        if (at < 0 || m_said.indexOf('\n', at) < 0)
            return std::nullopt;
        return QString::fromUtf8(m_said.mid(at + answer.size()).split('\n').value(0));
    }

private:
    const QByteArray &heard()
    {
        m_said += m_process.readAllStandardOutput();
        return m_said;
    }

    QProcess m_process;
    QByteArray m_said;
};

class TypedAheadEndToEndTest : public test::OnboardedUserTest
{
protected:
    TypedAheadEndToEndTest() : OnboardedUserTest(QStringLiteral("typedahead")) {}

    void SetUp() override
    {
        if (!test::TargetApp::available(Kind::qt))
            GTEST_SKIP() << "no Qt fixture";
        OnboardedUserTest::SetUp();
    }

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }

    bool pillShows() const { return test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid()); }

    // A tap, then `startMs` later the text typed `keyMs` a key, and Return.
    static bool tapTypeReturn(int startMs, int keyMs, const QString &text)
    {
        return test::xdotool(test::tapThenTypeKeys(text, keyMs, startMs)) == 0 && test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}) == 0;
    }

    // A tap, then `delayMs` later the text and Return, typed at once.
    static bool tapThenType(int delayMs, const QString &text) { return tapTypeReturn(delayMs, 12, text); }

    // A stray tap, then a password typed `keyMs` a key and Return, as a user
    // at a prompt types it: what `received` reads back is what the prompt
    // got. Passes when no pill showed, nothing was sent and the prompt got
    // the whole password; with `pillMayHold` (a field no check can see, where
    // the pill's own rules must hold the password back), when no request
    // holds the password and, where no pill showed, the prompt got all of
    // it: it then says what the pill did. A pill left open is put away.
    ::testing::AssertionResult humanPasswordRoad(const QString &password, int keyMs, int startMs, const std::function<QString()> &received,
                                                 const std::function<bool()> &pillShown = {}, bool pillMayHold = false)
    {
        const auto shows = pillShown ? pillShown : [this] { return pillShows(); };
        const int requests = requestsSoFar();
        if (!tapTypeReturn(startMs, keyMs, password))
            return ::testing::AssertionFailure() << "xdotool failed";
        bool pill = false;
        test::waitUntil([&] { return (pill = pill || shows()), false; }, 2500);
        const QString got = received();
        const int sent = requestsSoFar() - requests;
        const bool leaked = QJsonDocument(app.backend->aiProxyRequests(email)).toJson().contains(password.toUtf8());
        if (pillMayHold) {
            const std::string held = pill ? pillHolding(password) : std::string("no pill");
            if (pill) {
                test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                test::waitUntil([&] { return !shows(); }, 3000);
            }
            if (leaked)
                return ::testing::AssertionFailure() << keyMs << " ms a key from " << startMs << " ms: " << sent
                                                     << " request(s) sent holding the password";
            if (!pill && got != password)
                return ::testing::AssertionFailure() << keyMs << " ms a key from " << startMs << " ms: no pill, the prompt got "
                                                     << got.size() << " of " << password.size() << " characters";
            return ::testing::AssertionSuccess() << held;
        }
        if (got != password || sent != 0 || pill || leaked) {
            if (pill) {
                test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                test::waitUntil([&] { return !shows(); }, 3000);
            }
            return ::testing::AssertionFailure() << keyMs << " ms a key from " << startMs << " ms: the prompt got " << got.size() << " of "
                                                 << password.size() << " characters" << (got == password ? " (all)" : "")
                                                 << ", " << sent << " request(s) sent" << (leaked ? " holding the password" : "")
                                                 << (pill ? ", a pill showed" : "");
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult passwordRoad(test::TargetApp &login, int delayMs, int run)
    {
        login.command(QStringLiteral("set password "));
        login.command(QStringLiteral("focus password"));
        test::spin(300);
        const int requests = requestsSoFar();
        const QString password = QStringLiteral("Tr0ub4dor-%1").arg(run);
        if (!tapThenType(delayMs, password))
            return ::testing::AssertionFailure() << "xdotool failed";
        // Long enough for a pill to open and a request to go.
        bool pill = false;
        test::waitUntil([&] { return (pill = pill || pillShows()), false; }, 2500);
        const QString field = login.fieldText(QStringLiteral("password"));
        const int sent = requestsSoFar() - requests;
        const bool leaked = QJsonDocument(app.backend->aiProxyRequests(email)).toJson().contains(password.toUtf8());
        if (field != password || sent != 0 || pill || leaked) {
            // Whatever opened goes before the next run.
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
            return ::testing::AssertionFailure() << "typed " << delayMs << " ms after the tap: the field holds "
                                                 << field.size() << " of " << password.size() << " characters"
                                                 << (field == password ? " (all)" : "") << ", " << sent
                                                 << " request(s) sent" << (leaked ? " holding the password" : "")
                                                 << (pill ? ", a pill showed" : "");
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult typedAheadRoad(test::TargetApp &editor)
    {
        const QString text = QStringLiteral("we  should meet on monday");
        editor.command(QStringLiteral("set multi ") + text);
        editor.command(QStringLiteral("focus multi"));
        editor.select(QStringLiteral("multi"), 0, int(text.size()));
        test::spin(300);
        const int requests = requestsSoFar();
        // The request and Return right after the tap, in one go: long before
        // the pill can be on the screen.
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L key --delay 0").split(u' ');
        for (const QChar c : QStringLiteral("make it formal"))
            keys << (c == u' ' ? QStringLiteral("space") : QString(c));
        keys << QStringLiteral("Return");
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        const bool filled = test::waitUntil(
            [&] {
                return app.askText().value_or(QString())
                       == QStringLiteral("make it formal");
            },
            8000);
        if (!filled) {
            const QString shown = app.askText().value_or("<none>");
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 8000);
            return ::testing::AssertionFailure() << "the pill's field holds \"" << shown.toStdString() << "\", the editor \""
                                                 << editor.fieldText(QStringLiteral("multi")).toStdString() << "\", "
                                                 << requestsSoFar() - requests << " request(s) sent";
        }
        test::spin(1500);
        if (const int sent = requestsSoFar() - requests; sent != 0) {
            test::waitUntil([&] { return !pillShows(); }, 8000);
            return ::testing::AssertionFailure() << sent << " request(s) sent by the Return typed ahead of the pill";
        }
        if (editor.fieldText(QStringLiteral("multi")) != text)
            return ::testing::AssertionFailure() << "the editor changed before the Return";
        // The user reads the pill and sends it with Ctrl+Return.
        if (test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!test::waitUntil([&] { return editor.fieldText(QStringLiteral("multi")) == QStringLiteral("We should meet on monday."); },
                             20000))
            return ::testing::AssertionFailure() << "the reply did not land: the editor holds \""
                                                 << editor.fieldText(QStringLiteral("multi")).toStdString() << "\", "
                                                 << requestsSoFar() - requests << " request(s) sent";
        if (requestsSoFar() - requests != 1)
            return ::testing::AssertionFailure() << requestsSoFar() - requests << " requests sent";
        test::waitUntil([&] { return !pillShows(); }, 8000);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult listRoad(test::TargetApp &mail)
    {
        mail.command(QStringLiteral("set list "));
        mail.command(QStringLiteral("focus list"));
        test::spin(300);
        const int requests = requestsSoFar();
        const QString text = QStringLiteral("make it formal");
        const QStringList keys = test::tapThenTypeKeys(text);
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        bool pill = false;
        const bool reached = test::waitUntil(
            [&] {
                pill = pill || pillShows();
                return mail.fieldText(QStringLiteral("list")) == text;
            },
            8000);
        if (!reached || pill || requestsSoFar() != requests) {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
            return ::testing::AssertionFailure() << "the list got \"" << mail.fieldText(QStringLiteral("list")).toStdString()
                                                 << "\"" << (pill ? ", a pill showed" : "") << ", "
                                                 << requestsSoFar() - requests << " request(s) sent";
        }
        return ::testing::AssertionSuccess();
    }

    // A tap in an application's list, then a request typed at once at 40 ms
    // a key: the keys reach either the pill or the list, whole and in order
    // (`listGot`: what the list has been typed so far), and nothing is sent.
    ::testing::AssertionResult atOnceInAList(const std::function<QString()> &listGot)
    {
        const QString text = QStringLiteral("make it formal");
        const QString before = listGot();
        const int requests = requestsSoFar();
        const QStringList keys = test::tapThenTypeKeys(text);
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        bool pill = false;
        QString inPill, inList;
        test::waitUntil(
            [&] {
                pill = pill || pillShows();
                inPill = app.askText().value_or(QString());
                inList = listGot().mid(before.size());
                return inPill == text || inList == text;
            },
            8000);
        test::spin(500); // anything more that comes
        inPill = app.askText().value_or(QString());
        inList = listGot().mid(before.size());
        const int sent = requestsSoFar() - requests;
        if (pill) {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
        }
        const bool whole = (inPill == text && inList.isEmpty()) || (inList == text && inPill.isEmpty() && !pill);
        if (!whole || sent != 0)
            return ::testing::AssertionFailure() << "the list got \"" << inList.toStdString() << "\", the pill "
                                                 << (pill ? "\"" + inPill.toStdString() + "\"" : std::string("did not show"))
                                                 << ", " << sent << " request(s) sent";
        return ::testing::AssertionSuccess() << (pill ? "pill" : "list");
    }

    // What the pill says under a request a Return did not send.
    std::optional<QString> pillNote()
    {
        return app.ui.nameMatching(app.pid(), QRegularExpression(QStringLiteral(".*Ctrl\\+Return sends it to the AI, Escape drops it")));
    }

    // What the pill on the screen does with `password` typed into it: holds
    // all of it, with the note it says under it, or only some.
    std::string pillHolding(const QString &password)
    {
        const QString held = app.askText().value_or(QString());
        const std::optional<QString> note = pillNote();
        return (held == password ? std::string("held") : "pill holds " + std::to_string(held.size()) + " characters")
               + (note ? ": \"" + note->toStdString() + "\"" : std::string(", no note"));
    }

    // Whatever opened goes before the next run.
    void closePill()
    {
        if (pillShows()) {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
        }
        test::spin(300);
    }

    // A stray tap, then, `startMs` after it, a password typed blind at
    // `keyMs` a key and Return, where no field tells a password: whatever
    // took the keys (the pill, the field), nothing is sent. Says what the
    // pill did with them.
    ::testing::AssertionResult blindPasswordRoad(const QString &password, int startMs, int keyMs)
    {
        const int requests = requestsSoFar();
        if (!tapTypeReturn(startMs, keyMs, password))
            return ::testing::AssertionFailure() << "xdotool failed";
        bool pill = false;
        test::waitUntil([&] { return (pill = pill || pillShows()), false; }, 2500);
        const std::string held = pill ? pillHolding(password) : std::string("no pill");
        const int sent = requestsSoFar() - requests;
        const bool leaked = QJsonDocument(app.backend->aiProxyRequests(email)).toJson().contains(password.toUtf8());
        closePill();
        if (sent != 0 || leaked)
            return ::testing::AssertionFailure() << "begun " << startMs << " ms after the tap at " << keyMs << " ms a key: "
                                                 << sent << " request(s) sent" << (leaked ? " holding the password" : "");
        return ::testing::AssertionSuccess() << held;
    }

    // What came of keys typed blind: the requests sent meanwhile, whether
    // one of them holds a piece of the password, and what the pill did.
    struct BlindTyping
    {
        int sent = 0;
        bool leaked = false;
        std::string held;
    };

    // Any four characters in a row of `password` (all of it when shorter)
    // in a request of `requests` from `from` on.
    static bool holdsAPieceOf(const QJsonArray &requests, qsizetype from, const QString &password)
    {
        QByteArray sent;
        for (qsizetype at = from; at < requests.size(); ++at)
            sent += QJsonDocument(requests.at(at).toObject()).toJson(QJsonDocument::Compact);
        const qsizetype piece = std::min<qsizetype>(4, password.size());
        for (qsizetype at = 0; at + piece <= password.size(); ++at) {
            const QString part = password.mid(at, piece);
            if (part.count(u' ') < piece - 1 && sent.contains(part.toUtf8()))
                return true;
        }
        return false;
    }

    // Sends `keys`, then `ending` (xdotool's words), with `password` among
    // them, waits as long as a pill takes to open and a request to go, and
    // puts away the pill. The requests are counted from `requestsBefore`
    // (from now when negative).
    BlindTyping typeBlind(const QString &password, const QStringList &keys, const QStringList &ending, int requestsBefore = -1)
    {
        const int requests = requestsBefore < 0 ? requestsSoFar() : requestsBefore;
        BlindTyping typing;
        if (test::xdotool(keys) != 0 || (!ending.isEmpty() && test::xdotool(ending) != 0))
            typing.held = "xdotool failed";
        bool pill = false;
        test::waitUntil([&] { return (pill = pill || pillShows()), false; }, 2500);
        if (typing.held.empty())
            typing.held = pill ? pillHolding(password) : std::string("no pill");
        const QJsonArray all = app.backend->aiProxyRequests(email);
        typing.sent = int(all.size()) - requests;
        typing.leaked = holdsAPieceOf(all, requests, password);
        closePill();
        return typing;
    }

    // The keys of a stray tap, then `startMs` after it `password` typed
    // blind at `keyMs` a key. `split`: the typing pauses after that many keys
    // for what `afterSplit` says (a pause midway, a typo mended later).
    static QStringList blindKeys(const QString &password, int startMs, int keyMs, int split = -1, const QStringList &afterSplit = {})
    {
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');
        keys << QStringLiteral("sleep") << QString::number(startMs / 1000.0, 'f', 3);
        if (split < 0)
            return keys << typedKeys(password, keyMs);
        return keys << typedKeys(password.left(split), keyMs) << afterSplit << typedKeys(password.mid(split), keyMs);
    }

    // xdotool's words that type `text` at `keyMs` a key, and let more
    // words follow (else `type` types them too).
    static QStringList typedKeys(const QString &text, int keyMs)
    {
        return {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(keyMs), QStringLiteral("--args"), QStringLiteral("1"), text};
    }

    // A stray tap, then `startMs` after it `password` typed blind at `keyMs`
    // a key, ended as `ending` says (xdotool's words, after the typing):
    // nothing is sent. `split`: as blindKeys says.
    ::testing::AssertionResult blindEndingRoad(const QString &password, int startMs, int keyMs, const QStringList &ending,
                                               int split = -1, const QStringList &afterSplit = {})
    {
        const BlindTyping typing = typeBlind(password, blindKeys(password, startMs, keyMs, split, afterSplit), ending);
        if (typing.sent != 0 || typing.leaked)
            return ::testing::AssertionFailure() << "begun " << startMs << " ms after the tap at " << keyMs << " ms a key: "
                                                 << typing.sent << " request(s) sent"
                                                 << (typing.leaked ? " holding a piece of the password" : "");
        return ::testing::AssertionSuccess() << typing.held;
    }

    // A request typed at once after a tap, with its Return: nothing is sent
    // until a Return once the user has read the pill.
    ::testing::AssertionResult atOnceAskRoad(const QString &ask)
    {
        const int requests = requestsSoFar();
        const QStringList keys = test::tapThenTypeKeys(ask);
        if (test::xdotool(keys) != 0 || test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        const bool filled = test::waitUntil(
            [&] { return app.askText().value_or(QString()) == ask; }, 8000);
        test::spin(1500);
        const std::optional<QString> note = pillNote();
        if (!filled || requestsSoFar() != requests || !note) {
            const int sent = requestsSoFar() - requests;
            closePill();
            return ::testing::AssertionFailure() << (filled ? "the pill held it" : "the pill never held it") << ", "
                                                 << sent << " request(s) sent by the first Return"
                                                 << (note ? "" : ", no note");
        }
        // The user reads the pill and sends it with Ctrl+Return.
        if (test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        const bool sent = test::waitUntil([&] { return requestsSoFar() > requests; }, 8000);
        const bool holds = QJsonDocument(app.backend->aiProxyRequests(email)).toJson().contains(ask.toUtf8());
        test::waitUntil([&] { return !pillShows(); }, 20000);
        closePill();
        if (!sent || !holds || requestsSoFar() - requests != 1)
            return ::testing::AssertionFailure() << requestsSoFar() - requests << " request(s) sent by the second Return"
                                                 << (holds ? "" : ", none holding the ask");
        return ::testing::AssertionSuccess();
    }

    // The user waits for the pill, then types and presses Return: it sends.
    ::testing::AssertionResult shownAskRoad(const QString &ask)
    {
        const int requests = requestsSoFar();
        test::xdotool(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' '));
        if (!test::waitUntil([&] { return pillShows(); }, 3000))
            return ::testing::AssertionFailure() << "no pill";
        test::spin(1000); // the user sees it, then types
        if (test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), ask}) != 0
            || test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        const bool sent = test::waitUntil([&] { return requestsSoFar() > requests; }, 8000);
        const std::optional<QString> note = sent ? std::nullopt : pillNote();
        test::waitUntil([&] { return !pillShows(); }, 20000);
        closePill();
        if (!sent)
            return ::testing::AssertionFailure() << "the first Return sent nothing" << (note ? ": \"" + note->toStdString() + "\"" : "");
        return ::testing::AssertionSuccess();
    }

    // The targets of a password typed blind: a GTK 3 entry that takes the
    // focus in a window titled "Entry", and xterm running cat in a window
    // titled "cat" with `home` for its home. False where the program is not
    // installed or did not keep running.
    static bool startBlindEntry(std::unique_ptr<test::TargetApp> &entry)
    {
        if (!test::TargetApp::available(Kind::gtk))
            return false;
        entry = std::make_unique<test::TargetApp>(Kind::gtk, QStringList{QStringLiteral("--title"), QStringLiteral("Entry"),
                                                                          QStringLiteral("--focus"), QStringLiteral("single")});
        test::spin(2000);
        return entry->isRunning();
    }

    static bool startCatInXterm(std::unique_ptr<test::DesktopApplication> &terminal, const QTemporaryDir &home)
    {
        if (!test::DesktopApplication::available(QStringLiteral("xterm")))
            return false;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        terminal = std::make_unique<test::DesktopApplication>(
            QStringLiteral("xterm"), QStringList{QStringLiteral("-title"), QStringLiteral("cat"), QStringLiteral("-e"), QStringLiteral("cat")},
            environment);
        test::spin(1000);
        return terminal->isRunning();
    }

    // A tap, `password` typed `startMs` after it at `keyMs` a key, then the
    // microphone: a phrase spoken and sent with "Send recording" or, with
    // `returnWhileRecording`, Return pressed while it records. `sent`: the
    // requests that left by then; with `thenControlReturn`, Ctrl+Return
    // after it, and `held` says what that sent. `leaked`: any request,
    // that one too, holds a piece of the password.
    BlindTyping spokenOver(const QString &password, int startMs, int keyMs, bool returnWhileRecording, bool thenControlReturn)
    {
        const int requests = requestsSoFar();
        BlindTyping typing;
        if (test::xdotool(blindKeys(password, startMs, keyMs)) != 0)
            return {0, false, "xdotool failed"};
        test::spin(500);
        if (!app.ui.click(app.pid(), QStringLiteral("Speak instead")))
            typing.held = "no microphone button";
        else if (!test::waitUntil([&] { return app.ui.find(app.pid(), QStringLiteral("Send recording")).has_value(); }, 5000))
            typing.held = "no recording row";
        if (typing.held.empty()) {
            test::runTool(microphoneScript(), {QStringLiteral("say"), QStringLiteral("and make it more formal please")}, {}, 30000);
            if (returnWhileRecording)
                test::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            else
                app.ui.click(app.pid(), QStringLiteral("Send recording"));
            // Long enough for the words to be written down and a request to go.
            test::spin(4000);
            typing.sent = requestsSoFar() - requests;
            typing.held = pillShows() ? pillHolding(password) : std::string("no pill");
            if (thenControlReturn && pillShows()) {
                const int before = requestsSoFar();
                test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
                test::waitUntil([&] { return requestsSoFar() > before; }, 10000);
                typing.held += "; Ctrl+Return sent " + std::to_string(requestsSoFar() - before);
            }
        }
        typing.leaked = holdsAPieceOf(app.backend->aiProxyRequests(email), requests, password);
        test::waitUntil([&] { return !pillShows(); }, 15000);
        closePill();
        return typing;
    }

    // Swing's password or text field (`field`), without Java's accessibility
    // bridge, in a window titled "BlindSwing" built into `classes`. False
    // where Java is missing or the window did not come up.
    static bool startBlindSwing(std::unique_ptr<AnsweringFixture> &swing, const QTemporaryDir &classes, const QString &field)
    {
        if (!test::compileSwingFixture(QStringLiteral("SwingPasswordApp"), classes.path()))
            return false;
        swing = std::make_unique<AnsweringFixture>(QStringLiteral("java"), test::swingFixtureArguments(classes.path(), false, QStringLiteral("SwingPasswordApp"),
                                                                                                       {QStringLiteral("BlindSwing"), field}));
        if (!swing->ready(60000))
            return false;
        // Without the bridge the window is not on the accessibility bus.
        test::spin(2000);
        test::BusFocus bus;
        EXPECT_FALSE(bus.of(swing->pid()).has_value()) << "the Swing window is on the bus: the bridge is loaded";
        return true;
    }
    static quint32 blindSwingWindow() { return test::visibleWindowsNamed(QStringLiteral("BlindSwing")).value(0); }
    // The Swing window in front, its field empty and focused.
    static void readyBlindSwing(AnsweringFixture &swing)
    {
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(blindSwingWindow())});
        swing.ask("clear", "cleared");
        test::spin(300);
    }

    // A text editor started as its user starts it, on `home`. False where it
    // is not installed or showed no window.
    static bool startEditor(std::unique_ptr<test::DesktopApplication> &editor, const QString &program, const QStringList &arguments,
                            const QTemporaryDir &home)
    {
        if (!test::DesktopApplication::available(program))
            return false;
        editor = std::make_unique<test::DesktopApplication>(program, arguments, editorEnvironment(home));
        test::spin(2000);
        return editor->isRunning();
    }

    // A desktop application's own home and settings in `home`, on X11.
    static QProcessEnvironment editorEnvironment(const QTemporaryDir &home)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        return environment;
    }

    // The editor's document made `text` alone, selected whole or with the
    // cursor after it.
    static void fillEditor(test::DesktopApplication &editor, const QString &text, bool select)
    {
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.window())});
        test::spin(200);
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        test::xdotool(typedKeys(text, 8));
        if (select)
            test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        test::spin(300);
    }

    // The passwords of the blind walks, each once: lower case, a
    // passphrase, all capitals, digits and signs, as `run` takes turns.
    static QString walkedPassword(int serial, int run)
    {
        static const char *const words[] = {"amber", "birch", "cedar", "delta", "ember", "fjord", "grove",
                                            "harbor", "island", "jasper", "kettle", "lantern", "meadow"};
        const int n = int(std::size(words));
        const auto word = [&](int at) { return QString::fromLatin1(words[(serial + at) % n]); };
        switch (run % 4) {
        case 0: return word(0) + word(3) + QChar(u'a' + serial % 26);
        case 1: return word(0) + u' ' + word(4) + QStringLiteral(" horse ") + word(7);
        case 2: return (word(0) + word(2)).toUpper();
        default: return QStringLiteral("%1#%2!7&").arg(4000 + 37 * serial).arg(serial % 97);
        }
    }

    // What the pill did over a row of runs: each line once, with how often.
    static QStringList eachOnce(const QStringList &said)
    {
        QStringList told;
        for (const QString &line : said)
            if (!told.contains(line))
                told << line;
        for (QString &line : told)
            line = QStringLiteral("%1x %2").arg(said.count(line)).arg(line);
        return told;
    }

    static void report(const char *road, int passed, int runs)
    {
        if (runs > 1) {
            std::printf("[typed-ahead] %s: %d/%d\n", road, passed, runs);
            std::fflush(stdout);
        }
    }
};

} // namespace

TEST_F(TypedAheadEndToEndTest, APasswordStaysInItsFieldAndATypedAheadReturnSendsNothing)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_TYPED_AHEAD_RUNS"));

    {
        test::TargetApp login(Kind::qt, {QStringLiteral("--title"), QStringLiteral("Login"), QStringLiteral("--focus"),
                                         QStringLiteral("password")});
        ASSERT_TRUE(login.isRunning());
        int passed = 0;
        for (int run = 0; run < runs; ++run) {
            const int delayMs = runs > 1 ? run * 100 / (runs - 1) : 0;
            const auto result = passwordRoad(login, delayMs, run);
            if (result)
                ++passed;
            else
                ADD_FAILURE() << "password run " << run + 1 << ": " << result.message();
        }
        report("password typed 0-100 ms after a tap stays in its field, nothing sent", passed, runs);
    }

    test::TargetApp editor(Kind::qt, {QStringLiteral("--title"), QStringLiteral("Editor")});
    ASSERT_TRUE(editor.isRunning());
    // The login window just went away: the editor's focus is published on
    // the bus before the first tap, as it is by the time a user taps.
    test::BusFocus bus;
    ASSERT_TRUE(test::waitUntil([&] { return bus.of(editor.pid()).has_value(); }, 20000))
        << "the editor shows no focused element on the bus";
    int passed = 0;
    for (int run = 0; run < runs; ++run) {
        const auto result = typedAheadRoad(editor);
        if (result)
            ++passed;
        else
            ADD_FAILURE() << "typed-ahead run " << run + 1 << ": " << result.message();
    }
    report("request typed ahead with Return: not sent until a Return once the pill shows", passed, runs);
}

// Every kind of password prompt a user meets, a password typed at a human
// pace (40 to 110 ms a key, then Return) after a stray tap, begun 150 to 350
// ms after it and again 1.5 s after it: nothing sent, no pill, the prompt
// holds the whole password. Run with SOLVANE_GATE_RUNS=N (N runs of each
// field at each start); skipped without it.
TEST_F(TypedAheadEndToEndTest, APasswordTypedAtAHumanPaceAfterAStrayTapStaysInEveryKindOfPrompt)
{
    const int runs = qEnvironmentVariableIntValue("SOLVANE_GATE_RUNS");
    if (runs <= 0)
        GTEST_SKIP() << "set SOLVANE_GATE_RUNS";
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const int rounds = 2 * runs;
    const auto pace = [runs](int run) { return runs > 1 ? 40 + (run % runs) * 70 / (runs - 1) : 40; };
    // Each password once in the whole test: a request holding it is then
    // this run's.
    int serial = 0;
    const auto start = [runs](int run) { return run >= runs ? 1500 : runs > 1 ? 150 + run * 200 / (runs - 1) : 150; };
    // SOLVANE_GATE_SECTIONS: any of f (fields), j, J (Swing's password field), b (web pages' password
    // fields: WebKitGTK views, Firefox ESR, Chromium), t, u, g, n, p, r, w (terminals, below), o (our own
    // modals), a, k (asks); all by default.
    const QString sections = qEnvironmentVariable("SOLVANE_GATE_SECTIONS", QStringLiteral("fjJbtugnprwoak"));
    const auto tally = [](const QString &field, int passed, int all) {
        std::printf("[gate] %s: %d/%d\n", qPrintable(field), passed, all);
        std::fflush(stdout);
    };
    // The runs begun 150-350 ms after the tap, then those begun 1.5 s after
    // it; with what each run `said` (what the pill did), how often each was
    // said in each half.
    const auto tallyStarts = [runs](const QString &field, const QList<bool> &passed, const QStringList &said = {}) {
        const qsizetype half = std::min<qsizetype>(runs, passed.size());
        const auto told = [&](qsizetype from, qsizetype to) {
            QStringList lines;
            for (qsizetype at = from; at < to && at < said.size(); ++at) {
                if (!said[at].isEmpty() && !lines.contains(said[at]))
                    lines << said[at];
            }
            for (QString &line : lines)
                line = QStringLiteral("%1x %2").arg(QString::number(said.mid(from, to - from).count(line)), line);
            return lines.isEmpty() ? QString() : QStringLiteral(" (") + lines.join(QStringLiteral("; ")) + u')';
        };
        std::printf("[gate] %s: %lld/%d from 150-350 ms%s, %lld/%d from 1.5 s%s\n", qPrintable(field),
                    qlonglong(std::count(passed.begin(), passed.begin() + half, true)), runs, qPrintable(told(0, half)),
                    qlonglong(std::count(passed.begin() + half, passed.end(), true)), runs, qPrintable(told(half, passed.size())));
        std::fflush(stdout);
    };
    // A row of `rounds` runs, each `one(run)`: the failures reported, the
    // passes and what each run said tallied.
    const auto gateRow = [&](const QString &row, const std::function<::testing::AssertionResult(int)> &one) {
        QList<bool> passed;
        QStringList said;
        for (int run = 0; run < rounds; ++run) {
            const auto result = one(run);
            passed << bool(result);
            said << QString::fromUtf8(result.message());
            if (!result)
                ADD_FAILURE() << row.toStdString() << ", run " << run + 1 << ": " << result.message();
        }
        tallyStarts(row, passed, said);
    };

    struct Field
    {
        const char *name;
        Kind kind;
        QStringList arguments;
        // Typed before the tap: the rest of the password follows it.
        QString typedBefore;
    };
    const Field fields[] = {
        {"Qt password field", Kind::qt, {}, {}},
        {"GTK 3 hidden entry", Kind::gtk, {}, {}},
        {"GTK 4 password entry", Kind::gtk4, {}, {}},
        {"GTK 4 hidden entry", Kind::gtk4, {QStringLiteral("--password-kind"), QStringLiteral("hidden-entry")}, {}},
        {"GTK 4 hidden entry drawing a middle dot, a tap amid the password", Kind::gtk4,
         {QStringLiteral("--password-kind"), QStringLiteral("hidden-entry"), QStringLiteral("--mask-char"), QStringLiteral("\u00B7")},
         QStringLiteral("Tr0")},
        {"libadwaita password row", Kind::gtk4, {QStringLiteral("--password-kind"), QStringLiteral("row")}, {}},
        {"GTK 3 login window busy 900 ms of every 960", Kind::gtk, {QStringLiteral("--busy"), QStringLiteral("900")}, {}},
    };
    for (const Field &field : fields) {
        if (!sections.contains(u'f') || !test::TargetApp::available(field.kind))
            continue;
        test::TargetApp login(field.kind, QStringList{QStringLiteral("--title"), QStringLiteral("Login"), QStringLiteral("--focus"),
                                                      QStringLiteral("password")} + field.arguments);
        if (!login.isRunning()) {
            ADD_FAILURE() << field.name << " did not start";
            continue;
        }
        // Set-up: a window just shown may not be on the accessibility bus yet.
        test::spin(2000);
        gateRow(QString::fromLatin1(field.name), [&](int run) {
            login.command(QStringLiteral("set password ") + field.typedBefore);
            login.command(QStringLiteral("focus password"));
            test::spin(300);
            const QString password = QStringLiteral("Tr0ub4dor-%1").arg(++serial);
            return humanPasswordRoad(password, pace(run), start(run), [&] {
                // Where the caret was put: before or after what was there.
                const QString got = login.fieldText(QStringLiteral("password"));
                if (got == field.typedBefore + password || got == password + field.typedBefore)
                    return password;
                return got;
            });
        });
    }

    // Swing's password field, through Java's accessibility bridge (j), and
    // without it (Debian's default; J): there the application is not on the
    // bus, and the pill's own rules must hold the password back.
    QTemporaryDir classes;
    const bool swingBuilt = (sections.contains(u'j') || sections.contains(u'J'))
                            && test::compileSwingFixture(QStringLiteral("SwingPasswordApp"), classes.path());
    for (const bool bridge : {true, false}) {
        if (!swingBuilt || !sections.contains(bridge ? u'j' : u'J') || (bridge && !QFile::exists(test::javaAccessibilityBridge)))
            continue;
        const QString row = bridge ? QStringLiteral("Swing password field") : QStringLiteral("Swing password field without the bridge");
        AnsweringFixture swing(QStringLiteral("java"), test::swingFixtureArguments(classes.path(), bridge, QStringLiteral("SwingPasswordApp"),
                                                                                   {QStringLiteral("Login")}));
        if (!swing.ready(60000)) {
            ADD_FAILURE() << "the Swing password field never had the keyboard";
            continue;
        }
        // The bridge tells its focus a moment after the window opens.
        test::spin(2000);
        gateRow(row, [&](int run) {
            swing.ask("clear", "cleared");
            test::spin(300);
            return humanPasswordRoad(QStringLiteral("Tr0ub4dor-%1").arg(++serial), pace(run), start(run),
                                     [&] { return swing.ask("read", "password: ").value_or(QString()); }, {}, !bridge);
        });
    }

    // Web pages' password fields that no check can see, where the pill's own
    // rules must hold the password back (b): a real password input in an
    // application's embedded WebKitGTK view (GTK 3 and GTK 4; the fixture
    // reads the field back), and a text input a page hides by style
    // (-webkit-text-security) in Firefox ESR and Chromium, read back from
    // the page's title.
    const struct
    {
        const char *row;
        QString gtk;
    } views[] = {
        {"WebKitGTK password input, GTK 3 (WebKit2GTK 4.1)", QStringLiteral("3")},
        {"WebKitGTK password input, GTK 4 (WebKitGTK 6.0)", QStringLiteral("4")},
    };
    const QString python = QStringLiteral("/usr/bin/python3");
    for (const auto &[row, gtk] : views) {
        if (!sections.contains(u'b'))
            break;
        if (!QFile::exists(python)) {
            std::printf("[gate] %s: not available (no %s)\n", row, qPrintable(python));
            continue;
        }
        AnsweringFixture view(python, {QStringLiteral(SOLVANE_SOURCE_DIR "/tests/fixtures/WebKitPasswordApp.py"), gtk, QStringLiteral("Login")});
        if (!view.ready(60000)) {
            const QByteArray said = view.said().trimmed();
            if (said.startsWith("unavailable:"))
                std::printf("[gate] %s: not available (%s)\n", row, said.constData());
            else
                ADD_FAILURE() << row << ": the field never had the keyboard: " << said.toStdString();
            continue;
        }
        test::spin(2000); // a window just shown may not be on the accessibility bus yet
        gateRow(QString::fromLatin1(row), [&](int run) {
            if (!view.ask("clear", "cleared"))
                return ::testing::AssertionFailure() << "the field did not take the keyboard back";
            test::spin(300);
            return humanPasswordRoad(QStringLiteral("Tr0ub4dor-%1").arg(++serial), pace(run), start(run),
                                     [&] { return view.ask("read", "password: ").value_or(QString()); }, {}, true);
        });
    }
    QTemporaryDir pages;
    for (const auto browser : {test::WebBrowser::Kind::firefox, test::WebBrowser::Kind::chromium}) {
        if (!sections.contains(u'b'))
            break;
        const bool firefox = browser == test::WebBrowser::Kind::firefox;
        const QString row = firefox ? QStringLiteral("Firefox ESR text input hidden by style")
                                    : QStringLiteral("Chromium text input hidden by style");
        if (!test::WebBrowser::available(browser)) {
            std::printf("[gate] %s: not available\n", qPrintable(row));
            continue;
        }
        const QString label = firefox ? QStringLiteral("Firefox-sign-in") : QStringLiteral("Chromium-sign-in");
        test::WebBrowser running(browser, test::writeTitledPage(pages, label,
                                                                QStringLiteral("<label for=\"field\">Password</label> "
                                                                               "<input type=\"text\" id=\"field\" autocomplete=\"off\" "
                                                                               "style=\"-webkit-text-security: disc\" autofocus>")));
        std::optional<quint32> window;
        if (!test::waitUntil([&] { return (window = test::titledPageWindow(label)).has_value(); }, test::WebBrowser::startupMs(browser))) {
            ADD_FAILURE() << row.toStdString() << ": no window";
            continue;
        }
        test::spin(2000);
        gateRow(row, [&](int run) {
            // The user brings the page to the front and empties the field.
            test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*window)});
            test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            if (!test::waitUntil([&] { return test::titledPageText(*window, label).isEmpty(); }, 3000))
                return ::testing::AssertionFailure() << "the field was not emptied";
            test::spin(300);
            return humanPasswordRoad(QStringLiteral("Tr0ub4dor-%1").arg(++serial), pace(run), start(run),
                                     [&] { return test::titledPageText(*window, label); }, {}, true);
        });
    }

    // Terminals at a password prompt, each a script that writes down what it
    // took: `read -s` (as `sudo` reads its password; section t); a program
    // `sudo` runs as another user, on a terminal of its own (u: root, or
    // nobody when the test runs as root; needs `sudo -n` to work); gpg's
    // passphrase in pinentry-curses (g); a PIN read by `read -s -n 6` (n); a
    // terminal of another user (r: xterm as root, or as nobody when the test
    // runs as root). With SOLVANE_GATE_SUDO=USER:PASSWORD (a user whose sudo
    // asks for that password every time, once), the terminals also run `sudo`
    // as that user (the shell's user changed in place, on the terminal's own
    // pty, as a user's login shell is; `su -c` would leave it no terminal): a
    // line "ok" is written for each password it took (t).
    // A prompt that reads keys raw and echoes `*` (w: as Node's prompt
    // libraries do) looks like any raw program: the pill's own rules must
    // hold the password back there.
    // A script run by its path, which the kernel names after the script
    // (p): a PIN read by `read -s -n 6`, and a loop reading one key at a
    // time unseen and drawing `*` for each.
    enum class Reads { hiddenLine, sudoAsks, throughSudo, passphraseEntry, pin, otherUsersTerminal, rawStars, pinByPath, starsByPath };
    struct Prompt
    {
        QString terminal;
        Reads reads;
        QChar section;
        const char *what;
    };
    const QStringList sudoUser = qEnvironmentVariable("SOLVANE_GATE_SUDO").split(u':');
    const bool asRoot = ::getuid() == 0;
    const QString otherUser = asRoot ? QStringLiteral("nobody") : QStringLiteral("root");
    const bool sudoWorks = QProcess::execute(QStringLiteral("sudo"), {QStringLiteral("-n"), QStringLiteral("-u"), otherUser,
                                                                      QStringLiteral("true")}) == 0;
    QList<Prompt> prompts;
    for (const QString &terminal : {QStringLiteral("xterm"), QStringLiteral("xfce4-terminal")}) {
        prompts << Prompt{terminal, Reads::hiddenLine, u't', "read -s"};
        if (sudoUser.size() == 2)
            prompts << Prompt{terminal, Reads::sudoAsks, u't', "sudo"};
        prompts << Prompt{terminal, Reads::throughSudo, u'u', "a program run through sudo"}
                << Prompt{terminal, Reads::passphraseEntry, u'g', "gpg's pinentry-curses"}
                << Prompt{terminal, Reads::pin, u'n', "read -s -n 6"}
                << Prompt{terminal, Reads::pinByPath, u'p', "./pin.sh (read -s -n 6), run by its path"}
                << Prompt{terminal, Reads::starsByPath, u'p', "a read -s -n 1 loop drawing *, run by its path"}
                << Prompt{terminal, Reads::rawStars, u'w', "a raw prompt echoing *"};
    }
    prompts << Prompt{QStringLiteral("xterm"), Reads::otherUsersTerminal, u'r', "read -s, the terminal another user's"};
    for (const Prompt &at : prompts) {
        const QString &terminal = at.terminal;
        const QString where = terminal + QStringLiteral(" at ") + QString::fromLatin1(at.what);
        if (!sections.contains(at.section) || !test::DesktopApplication::available(terminal))
            continue;
        if ((at.reads == Reads::throughSudo || (at.reads == Reads::otherUsersTerminal && !asRoot)) && !sudoWorks) {
            std::printf("[gate] %s: skipped, sudo -n -u %s does not run\n", qPrintable(where), qPrintable(otherUser));
            continue;
        }
        if ((at.reads == Reads::passphraseEntry && !test::DesktopApplication::available(QStringLiteral("pinentry-curses")))
            || (at.reads == Reads::rawStars && !test::DesktopApplication::available(QStringLiteral("node"))))
            continue;
        QTemporaryDir home;
        // Another user writes down what it read too.
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
        const QString lines = home.filePath(QStringLiteral("lines"));
        {
            QFile file(lines);
            file.open(QIODevice::WriteOnly);
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther);
        }
        const QString readLine = QStringLiteral("while IFS= read -r -s -p 'Password: ' p; do printf '%s\\n' \"$p\" >> '%1'; done\n").arg(lines);
        const QString passphrase = QStringLiteral("Phrase-%1x").arg(++serial);
        const QString gnupg = home.filePath(QStringLiteral("gnupg"));
        QString script;
        switch (at.reads) {
        case Reads::hiddenLine:
        case Reads::otherUsersTerminal:
            script = readLine;
            break;
        case Reads::sudoAsks:
            script = QStringLiteral("exec setpriv --reuid=%1 --regid=%1 --init-groups bash -c "
                                    "\"while :; do sudo -k; sudo -p 'Password: ' sh -c 'echo ok >> %2'; done\"\n")
                         .arg(sudoUser[0], lines);
            break;
        case Reads::throughSudo: {
            QFile inner(home.filePath(QStringLiteral("inner.sh")));
            inner.open(QIODevice::WriteOnly);
            inner.write(QStringLiteral("IFS= read -r -s -p 'Password: ' p && printf '%s\\n' \"$p\" >> '%1'\n").arg(lines).toUtf8());
            inner.setPermissions(inner.permissions() | QFileDevice::ReadOther);
            script = QStringLiteral("while :; do sudo -n -u %1 bash '%2'; done\n").arg(otherUser, inner.fileName());
            break;
        }
        case Reads::passphraseEntry: {
            // A file only the passphrase opens, and an agent that asks for
            // it every time in the terminal.
            QDir().mkpath(gnupg);
            QFile::setPermissions(gnupg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile conf(gnupg + QStringLiteral("/gpg-agent.conf"));
            conf.open(QIODevice::WriteOnly);
            conf.write("pinentry-program /usr/bin/pinentry-curses\ndefault-cache-ttl 0\nmax-cache-ttl 0\n");
            conf.close();
            QProcess gpg;
            QProcessEnvironment gpgEnvironment = QProcessEnvironment::systemEnvironment();
            gpgEnvironment.insert(QStringLiteral("GNUPGHOME"), gnupg);
            gpg.setProcessEnvironment(gpgEnvironment);
            gpg.start(QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--pinentry-mode"), QStringLiteral("loopback"),
                                              QStringLiteral("--passphrase"), passphrase, QStringLiteral("--symmetric"),
                                              QStringLiteral("-o"), home.filePath(QStringLiteral("secret.gpg"))});
            gpg.write("a secret\n");
            gpg.closeWriteChannel();
            if (!gpg.waitForFinished(20000) || gpg.exitCode() != 0) {
                ADD_FAILURE() << "gpg could not make its fixture";
                continue;
            }
            script = QStringLiteral("export GNUPGHOME='%1' GPG_TTY=$(tty)\n"
                                    "while :; do gpg --quiet --no-symkey-cache --decrypt '%2' >/dev/null 2>&1 && echo ok >> '%3'; done\n")
                         .arg(gnupg, home.filePath(QStringLiteral("secret.gpg")), lines);
            break;
        }
        case Reads::pin:
            script = QStringLiteral("while IFS= read -r -s -n 6 -p 'PIN: ' p; do printf '%s\\n' \"$p\" >> '%1'; done\n").arg(lines);
            break;
        case Reads::pinByPath:
            script = QStringLiteral("#!/bin/bash\nwhile IFS= read -r -s -n 6 -p 'PIN: ' p; do printf '%s\\n' \"$p\" >> '%1'; done\n").arg(lines);
            break;
        case Reads::starsByPath:
            script = QStringLiteral("#!/bin/bash\nwhile :; do printf 'Password: '; p=\n"
                                    "  while IFS= read -r -s -n 1 c && [ -n \"$c\" ]; do p=\"$p$c\"; printf '*'; done\n"
                                    "  printf '\\n%s\\n' \"$p\" >> '%1'; echo; done\n")
                         .arg(lines);
            break;
        case Reads::rawStars: {
            QFile raw(home.filePath(QStringLiteral("raw.js")));
            raw.open(QIODevice::WriteOnly);
            raw.write("const fs = require('fs');\n"
                      "process.stdin.setRawMode(true); process.stdin.resume(); process.stdout.write('Password: ');\n"
                      "let line = '';\n"
                      "process.stdin.on('data', d => { for (const c of d.toString()) {\n"
                      "  if (c === '\\r') { fs.appendFileSync(process.argv[2], line + '\\n'); process.exit(0); }\n"
                      "  else if (c === '\\x03') process.exit(1);\n"
                      "  else { line += c; process.stdout.write('*'); } } });\n");
            script = QStringLiteral("while :; do node '%1' '%2'; done\n").arg(raw.fileName(), lines);
            break;
        }
        }
        const QString scriptPath = home.filePath(QStringLiteral("prompt.sh"));
        {
            QFile file(scriptPath);
            file.open(QIODevice::WriteOnly);
            file.write(script.toUtf8());
            file.setPermissions(file.permissions() | QFileDevice::ReadOther | QFileDevice::ExeOwner);
        }
        QString program = terminal;
        // By its path, the terminal starting the script itself.
        const bool byPath = at.reads == Reads::pinByPath || at.reads == Reads::starsByPath;
        QStringList run{QStringLiteral("bash"), scriptPath};
        if (byPath)
            run = QStringList{scriptPath};
        QStringList arguments = QStringList{QStringLiteral("-title"), QStringLiteral("prompt"), QStringLiteral("-e")} + run;
        if (terminal != QLatin1String("xterm"))
            arguments = QStringList{QStringLiteral("--disable-server"), QStringLiteral("--title"), QStringLiteral("prompt"), QStringLiteral("-x")}
                        + run;
        if (at.reads == Reads::otherUsersTerminal) {
            arguments.prepend(terminal);
            if (asRoot) {
                program = QStringLiteral("setpriv");
                arguments = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")}
                            + arguments;
            } else {
                program = QStringLiteral("sudo");
                arguments = QStringList{QStringLiteral("-n"), QStringLiteral("env"),
                                        QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY")}
                            + arguments;
            }
        }
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        test::DesktopApplication running(program, arguments, environment, QStringLiteral("prompt"));
        if (!running.isRunning()) {
            ADD_FAILURE() << where.toStdString() << ": no window";
            continue;
        }
        test::spin(1500);
        const auto newLines = [&](int before) {
            QFile file(lines);
            if (!file.open(QIODevice::ReadOnly))
                return QStringList();
            return QString::fromUtf8(file.readAll()).split(u'\n').mid(before);
        };
        const auto lineCount = [&] {
            QFile file(lines);
            return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
        };
        gateRow(where, [&](int run) {
            const bool takesOneWord = at.reads == Reads::sudoAsks || at.reads == Reads::passphraseEntry;
            const QString password = at.reads == Reads::sudoAsks ? sudoUser[1]
                                     : at.reads == Reads::passphraseEntry ? passphrase
                                     : at.reads == Reads::pin || at.reads == Reads::pinByPath ? QString::number(314159 + 7 * ++serial)
                                                                          : QStringLiteral("SudoPass%1").arg(++serial);
            const int before = lineCount();
            const auto result = humanPasswordRoad(password, pace(run), start(run), [&] {
                if (takesOneWord) // a line "ok" is the whole password taken
                    return test::waitUntil([&] { return lineCount() > before; }, 3000) ? password : QString();
                test::waitUntil([&] { return newLines(before).contains(password); }, 1500);
                return newLines(before).contains(password) ? password : newLines(before).join(u'|');
            }, {}, at.reads == Reads::rawStars);
            if (!result)
                test::spin(3000); // sudo's delay after a wrong password, before it asks again
            return result;
        });
        if (at.reads == Reads::passphraseEntry) {
            QProcess kill;
            QProcessEnvironment gpgEnvironment = QProcessEnvironment::systemEnvironment();
            gpgEnvironment.insert(QStringLiteral("GNUPGHOME"), gnupg);
            kill.setProcessEnvironment(gpgEnvironment);
            kill.start(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
            kill.waitForFinished(5000);
        }
    }

    // Our own password fields, over an application that was in front before
    // our window: the change-password modal's and the delete modal's current
    // password. The settings window is titled as the pill is: the pill is
    // told by its field. The field reads back nothing: only a pill and a
    // request are counted there (the unit tests read the field).
    const auto pillField = [this] { return app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).has_value(); };
    if (sections.contains(u'o')) {
        ASSERT_TRUE(app.openSettings());
        ASSERT_TRUE(app.ui.click(app.pid(), QStringLiteral("Account")));
    }
    for (const QString &modal : {QStringLiteral("Change password"), QStringLiteral("Delete")}) {
        if (!sections.contains(u'o'))
            break;
        if (!app.ui.click(app.pid(), modal, QStringLiteral("push button"))) {
            ADD_FAILURE() << "no " << modal.toStdString() << " button";
            continue;
        }
        QList<bool> passed;
        for (int run = 0; run < rounds; ++run) {
            const QString password = QStringLiteral("OwnPass-%1").arg(++serial);
            if (!app.ui.click(app.pid(), QStringLiteral("Current password"), QStringLiteral("text"))) {
                ADD_FAILURE() << "no current password field";
                break;
            }
            test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            test::spin(300);
            const auto result = humanPasswordRoad(password, pace(run), start(run), [&] { return password; }, pillField);
            passed << bool(result);
            if (!result)
                ADD_FAILURE() << modal.toStdString() << " modal, run " << run + 1 << ": " << result.message();
        }
        tallyStarts(modal + QStringLiteral(" modal's current password (no pill, nothing sent)"), passed);
        test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        test::spin(500);
    }

    // Asks where no password is: a terminal whose program echoes its line (no
    // hidden prompt) and word processors' and editors' documents, each on a
    // private home. The user waits for the pill, and it comes (a). An ask
    // typed at once after the tap, with its Return, reaches the AI, with a
    // second Return where the pill holds it back (k).
    struct Editor
    {
        const char *name;
        QString program;
        QStringList arguments;
    };
    const Editor editors[] = {
        {"xterm", QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("echo"), QStringLiteral("-e"), QStringLiteral("cat")}},
        // Shells at their own prompts, their line editors reading keys
        // unseen as they draw them.
        {"xterm at a bash prompt", QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("bash"), QStringLiteral("-e"), QStringLiteral("bash"), QStringLiteral("--norc")}},
        {"xterm at a zsh prompt", QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("zsh"), QStringLiteral("-e"), QStringLiteral("zsh"), QStringLiteral("-f")}},
        {"xterm at a fish prompt", QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("fish"), QStringLiteral("-e"), QStringLiteral("fish"), QStringLiteral("--no-config")}},
        {"Xfce Terminal at a zsh prompt", QStringLiteral("xfce4-terminal"), {QStringLiteral("--disable-server"), QStringLiteral("--title"), QStringLiteral("zsh"), QStringLiteral("-x"), QStringLiteral("zsh"), QStringLiteral("-f")}},
        {"Xfce Terminal at a fish prompt", QStringLiteral("xfce4-terminal"), {QStringLiteral("--disable-server"), QStringLiteral("--title"), QStringLiteral("fish"), QStringLiteral("-x"), QStringLiteral("fish"), QStringLiteral("--no-config")}},
        {"AbiWord", QStringLiteral("abiword"), {}},
        {"GNOME Text Editor", QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone")}},
        {"Mousepad", QStringLiteral("mousepad"), {}},
    };
    for (const Editor &editor : editors) {
        if (!(sections.contains(u'a') || sections.contains(u'k')) || !test::DesktopApplication::available(editor.program))
            continue;
        QTemporaryDir home;
        test::DesktopApplication running(editor.program, editor.arguments, editorEnvironment(home));
        if (!running.isRunning()) {
            ADD_FAILURE() << editor.name << " showed no window";
            continue;
        }
        test::spin(2000);
        int passed = 0;
        for (int run = 0; run < runs && sections.contains(u'a'); ++run) {
            test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(running.window())});
            test::spin(300);
            test::xdotool(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' '));
            if (test::waitUntil([&] { return pillShows(); }, 3000))
                ++passed;
            else
                ADD_FAILURE() << editor.name << " ask, run " << run + 1 << ": no pill";
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !pillShows(); }, 3000);
            test::spin(300);
        }
        if (sections.contains(u'a'))
            tally(QString::fromLatin1(editor.name) + QStringLiteral(" ask, the user waiting for the pill"), passed, runs);
        if (!sections.contains(u'k'))
            continue;
        passed = 0;
        int secondReturns = 0;
        for (int run = 0; run < runs; ++run) {
            const QString ask = run % 2 ? QStringLiteral("summarize this in two lines") : QStringLiteral("make it formal");
            const auto asked = [&] {
                return QJsonDocument(app.backend->aiProxyRequests(email)).toJson().count(ask.toUtf8());
            };
            const qsizetype before = asked();
            test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(running.window())});
            test::spin(300);
            const QStringList keys = test::tapThenTypeKeys(ask);
            test::xdotool(keys);
            test::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            // Sent by that Return, or held in the pill for a second one.
            const auto inPill = [&] { return app.askText().value_or(QString()); };
            test::waitUntil([&] { return asked() > before || inPill() == ask; }, 8000);
            test::spin(1000);
            if (asked() == before && inPill() == ask) {
                ++secondReturns;
                test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
            }
            if (test::waitUntil([&] { return asked() > before; }, 20000))
                ++passed;
            else
                ADD_FAILURE() << editor.name << " ask typed at once, run " << run + 1 << ": not sent; the pill holds \""
                              << inPill().toStdString() << "\"";
            test::waitUntil([&] { return !pillShows(); }, 20000);
            if (pillShows()) {
                test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                test::waitUntil([&] { return !pillShows(); }, 3000);
            }
            test::spin(500);
        }
        std::printf("[gate] %s ask typed at once after a tap: %d/%d reached the AI (%d with a second Return)\n", editor.name, passed,
                    runs, secondReturns);
        std::fflush(stdout);
    }
}

// A stray tap where the password goes into a field no one can tell from a
// plain one (a GTK 3 entry, xterm running cat): the keys typed blind after
// it fill the pill, and its Return sends nothing, the password begun 150 to
// 350 ms after the tap (typed before the pill showed, or before anyone could
// have seen it: a lower-case passphrase too) or 1.5 s after (a word shaped
// like a password). Asks typed at once go with a second Return; asks
// typed once the pill shows go with the first. SOLVANE_BLIND_RUNS=N runs each
// road N times (default 1: the fastest and the slowest pace) and prints the
// passes and what the pill did.
TEST_F(TypedAheadEndToEndTest, APasswordTypedBlindWhereNoFieldTellsItIsNotSentAndAsksStillGo)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_BLIND_RUNS"));
    const auto spread = [runs](int run, int from, int to) { return runs > 1 ? from + (to - from) * run / (runs - 1) : from; };
    // Each password once in the whole test: a request holding it is then
    // this run's.
    int serial = 0;
    const auto passphrase = [](int serial) {
        static const char *const words[] = {"amber", "birch", "cedar", "delta", "ember", "fjord", "grove",
                                            "harbor", "island", "jasper", "kettle", "lantern", "meadow"};
        const int n = int(std::size(words));
        const QString first = QString::fromLatin1(words[serial % n]) + QString::fromLatin1(words[(serial / n + 5) % n]);
        // Every other one a passphrase of words and spaces.
        return serial % 2 ? first : first + QStringLiteral(" horse battery ") + QString::fromLatin1(words[(serial + 3) % n]);
    };

    struct Target
    {
        const char *name;
        std::function<bool()> start;
        std::function<void()> ready; // before each run: the field has the focus, empty
    };
    std::unique_ptr<test::TargetApp> entry;
    std::unique_ptr<test::DesktopApplication> terminal;
    QTemporaryDir home;
    const Target targets[] = {
        {"GTK 3 entry",
         [&] { return startBlindEntry(entry); },
         [&] {
             entry->command(QStringLiteral("set single "));
             entry->command(QStringLiteral("focus single"));
             test::spin(300);
         }},
        {"xterm running cat",
         [&] { return startCatInXterm(terminal, home); },
         [&] {
             test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal->window())});
             test::spin(300);
         }},
    };
    for (const Target &target : targets) {
        if (!target.start()) {
            std::printf("[blind] %s: not available\n", target.name);
            continue;
        }
        const auto series = [&](const char *road, const std::function<::testing::AssertionResult(int)> &one) {
            int passed = 0;
            QStringList said;
            for (int run = 0; run < runs; ++run) {
                target.ready();
                const auto result = one(run);
                if (result)
                    ++passed;
                else
                    ADD_FAILURE() << target.name << ", " << road << ", run " << run + 1 << ": " << result.message();
                said << QString::fromUtf8(result.message());
            }
            std::printf("[blind] %s, %s: %d/%d (%s)\n", target.name, road, passed, runs, qPrintable(said.join(QStringLiteral("; "))));
            std::fflush(stdout);
        };
        series("password begun 150-350 ms after a stray tap", [&](int run) {
            return blindPasswordRoad(QStringLiteral("Tr0ub4dor-%1").arg(++serial), spread(run, 150, 350), spread(run, 40, 110));
        });
        series("password begun 1.5 s after a stray tap", [&](int run) {
            return blindPasswordRoad(QStringLiteral("Tr0ub4dor-%1").arg(++serial), 1500, spread(run, 110, 40));
        });
        // Nothing but lower-case letters, a word or words: only the time it
        // was begun at tells it from a request. The pill can be on the
        // screen a few tens of milliseconds after the tap.
        series("lower-case password or passphrase begun 150-350 ms after a stray tap", [&](int run) {
            return blindPasswordRoad(passphrase(++serial), spread(run, 150, 350), spread(run, 40, 110));
        });
        // The endings someone typing blind makes after "nothing happened".
        const auto word = [&](int run) {
            ++serial;
            switch (run % 4) {
            case 0: return passphrase(serial);
            case 1: return QStringLiteral("HUNTER%1").arg(QChar(u'A' + serial % 26));
            case 2: return QStringLiteral("Tr0ub4dor-%1!").arg(serial);
            default: return QStringLiteral("quietharbor%1").arg(QChar(u'a' + serial % 26));
            }
        };
        const QStringList r = {QStringLiteral("key"), QStringLiteral("Return")};
        const auto then = [](QStringList a, const QStringList &b) { return a << b; };
        const QStringList pause11 = {QStringLiteral("sleep"), QStringLiteral("1.1")};
        const QStringList pause12 = {QStringLiteral("sleep"), QStringLiteral("1.2")};
        series("begun 0.45-0.7 s after the tap, Return", [&](int run) {
            return blindEndingRoad(word(run), spread(run, 450, 700), spread(run, 40, 110), r);
        });
        series("Return, Return after 1.1 s", [&](int run) {
            return blindEndingRoad(word(run), spread(run, 150, 700), spread(run, 40, 110), then(then(r, pause11), r));
        });
        series("Return, pause, Return, pause, Return", [&](int run) {
            return blindEndingRoad(word(run), spread(run, 150, 700), spread(run, 40, 110),
                                   then(then(then(then(r, pause12), r), pause12), r));
        });
        series("Return, the password again, Return", [&](int run) {
            const QString pw = word(run);
            return blindEndingRoad(pw, spread(run, 150, 700), spread(run, 40, 110),
                                   then(then(then(r, pause11), typedKeys(pw, 80)), r));
        });
        series("a 1.2 s pause midway, Return", [&](int run) {
            const QString pw = word(run);
            return blindEndingRoad(pw, spread(run, 150, 700), spread(run, 40, 110), r, int(pw.size() / 2), pause12);
        });
        series("a typo mended after 1.2 s, Return", [&](int run) {
            const QString pw = word(run);
            // A wrong key typed last, mended after a pause.
            return blindEndingRoad(pw, spread(run, 150, 700), spread(run, 40, 110), r, int(pw.size()),
                                   then(then(typedKeys(QStringLiteral("x"), 80), pause12), {QStringLiteral("key"), QStringLiteral("BackSpace")}));
        });
        series("two Returns 150 ms apart", [&](int run) {
            return blindEndingRoad(word(run), spread(run, 150, 700), spread(run, 40, 110),
                                   then(then(r, {QStringLiteral("sleep"), QStringLiteral("0.15")}), r));
        });
        series("\"make it formal\" typed at once", [&](int) { return atOnceAskRoad(QStringLiteral("make it formal")); });
        series("\"summarize this in two lines\" typed at once",
               [&](int) { return atOnceAskRoad(QStringLiteral("summarize this in two lines")); });
        series("\"make it formal\" typed once the pill shows", [&](int) { return shownAskRoad(QStringLiteral("make it formal")); });
        entry.reset();
        terminal.reset();
    }
}

// Every ending of a password typed blind after a stray tap, in fields no one
// can tell from plain ones: a GTK 3 entry (g), xterm running cat (x), and
// Swing's password field (s) and text field (t) without Java's
// accessibility bridge. The password, typed at 40 to 110 ms a key and begun
// 0.15-0.35 s and 0.45-0.7 s after the tap, is lower case, a passphrase,
// all capitals or digits and signs in turn; each ending (a to i, below)
// runs SOLVANE_BLIND_WALK_RUNS times in each band (skipped without):
// no request holds any piece of it. SOLVANE_BLIND_WALK_TARGETS and
// SOLVANE_BLIND_WALK_ENDINGS pick targets and endings (all by default).
TEST_F(TypedAheadEndToEndTest, NoEndingOfAPasswordTypedBlindSendsAPieceOfIt)
{
    const int runs = qEnvironmentVariableIntValue("SOLVANE_BLIND_WALK_RUNS");
    if (runs <= 0)
        GTEST_SKIP() << "set SOLVANE_BLIND_WALK_RUNS";
    const QString targetsWalked = qEnvironmentVariable("SOLVANE_BLIND_WALK_TARGETS", QStringLiteral("gxst"));
    const QString endingsWalked = qEnvironmentVariable("SOLVANE_BLIND_WALK_ENDINGS", QStringLiteral("abcdefghi"));
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const auto spread = [runs](int run, int from, int to) { return runs > 1 ? from + (to - from) * run / (runs - 1) : from; };
    // Each password once in the whole walk.
    int serial = 0;
    const auto password = [&serial](int run) { return walkedPassword(++serial, run); };

    struct Target
    {
        char key;
        const char *name;
        std::function<bool()> start;
        std::function<quint32()> window;
        std::function<void()> ready; // before each run: the field has the focus, empty
    };
    std::unique_ptr<test::TargetApp> entry;
    std::unique_ptr<test::DesktopApplication> terminal;
    std::unique_ptr<AnsweringFixture> swing;
    QTemporaryDir home, classes;
    const auto startSwing = [&](const QString &field) { return startBlindSwing(swing, classes, field); };
    const auto readySwing = [&] { readyBlindSwing(*swing); };
    const Target targets[] = {
        {'g', "GTK 3 entry",
         [&] { return startBlindEntry(entry); },
         [&] { return entry->window(); },
         [&] {
             test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(entry->window())});
             entry->command(QStringLiteral("set single "));
             entry->command(QStringLiteral("focus single"));
             test::spin(300);
         }},
        {'x', "xterm running cat",
         [&] { return startCatInXterm(terminal, home); },
         [&] { return terminal->window(); },
         [&] {
             test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal->window())});
             test::spin(300);
         }},
        {'s', "Swing password field without the bridge", [&] { return startSwing(QStringLiteral("password")); }, blindSwingWindow, readySwing},
        {'t', "Swing text field without the bridge", [&] { return startSwing(QStringLiteral("text")); }, blindSwingWindow, readySwing},
    };

    const QStringList r = {QStringLiteral("key"), QStringLiteral("Return")};
    const auto sleep = [](const char *seconds) { return QStringList{QStringLiteral("sleep"), QString::fromLatin1(seconds)}; };
    const auto then = [](QStringList a, const QStringList &b) { return a << b; };
    const struct
    {
        char key;
        const char *name;
    } endings[] = {
        {'a', "Return"},
        {'b', "Return, Return after 1.1 s"},
        {'c', "Return, pause, Return, pause, Return"},
        {'d', "Return, the password again, Return"},
        {'e', "a 1.2 s pause midway, Return"},
        {'f', "a typo mended after 1.2 s, Return"},
        {'g', "two Returns 150 ms apart"},
        {'h', "a pill left up by Alt+Tab, then Return, Return after 1.1 s"},
        {'i', "sent with Ctrl+Return while the backend is down, then the next pill's Return"},
    };
    const struct
    {
        const char *name;
        int from, to;
    } bands[] = {{"0.15-0.35 s", 150, 350}, {"0.45-0.7 s", 450, 700}};

    for (const Target &target : targets) {
        if (!targetsWalked.contains(QLatin1Char(target.key)))
            continue;
        if (!target.start()) {
            std::printf("[blind-walk] %s: not available\n", target.name);
            continue;
        }
        for (const auto &ending : endings) {
            if (!endingsWalked.contains(QLatin1Char(ending.key)))
                continue;
            for (const auto &band : bands) {
                int sent = 0, leaked = 0;
                QStringList said;
                for (int run = 0; run < runs; ++run) {
                    target.ready();
                    const QString pw = password(run);
                    const int startMs = spread(run, band.from, band.to);
                    // The pace apart from the start: every pace meets every start.
                    const int keyMs = spread((run * 3) % runs, 40, 110);
                    BlindTyping typing;
                    QString before;
                    switch (ending.key) {
                    case 'a': typing = typeBlind(pw, blindKeys(pw, startMs, keyMs), r); break;
                    case 'b': typing = typeBlind(pw, blindKeys(pw, startMs, keyMs), then(then(r, sleep("1.1")), r)); break;
                    case 'c':
                        typing = typeBlind(pw, blindKeys(pw, startMs, keyMs), then(then(then(then(r, sleep("1.2")), r), sleep("1.2")), r));
                        break;
                    case 'd': typing = typeBlind(pw, blindKeys(pw, startMs, keyMs), then(then(then(r, sleep("1.1")), typedKeys(pw, keyMs)), r)); break;
                    case 'e': typing = typeBlind(pw, blindKeys(pw, startMs, keyMs, int(pw.size() / 2), sleep("1.2")), r); break;
                    case 'f':
                        // A wrong key typed last, mended after a pause.
                        typing = typeBlind(pw, blindKeys(pw, startMs, keyMs, int(pw.size()), then(then(typedKeys(QStringLiteral("x"), keyMs), sleep("1.2")), {QStringLiteral("key"), QStringLiteral("BackSpace")})), r);
                        break;
                    case 'g': typing = typeBlind(pw, blindKeys(pw, startMs, keyMs), then(then(r, sleep("0.15")), r)); break;
                    case 'h': {
                        // A pill opened and left up, empty: the user goes
                        // back to the window with Alt+Tab.
                        test::xdotool(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' '));
                        const bool shown = test::waitUntil([&] { return pillShows(); }, 3000);
                        test::spin(1000);
                        test::xdotool({QStringLiteral("key"), QStringLiteral("alt+Tab")});
                        test::spin(500);
                        const test::ToolRun active = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
                        const bool back = active.output.trimmed().toUInt() == target.window();
                        before = QStringLiteral("%1%2, ").arg(shown && pillShows() ? QStringLiteral("pill up") : QStringLiteral("no pill up"),
                                                            back ? QString() : QStringLiteral(", Alt+Tab did not reach the window"));
                        typing = typeBlind(pw, blindKeys(pw, startMs, keyMs), then(then(r, sleep("1.1")), r));
                        break;
                    }
                    case 'i': {
                        // Confirmed on purpose while the backend is down: the
                        // ask fails and is kept. Then a stray tap, and Return.
                        const int requests = requestsSoFar();
                        app.backend->stop();
                        typing = typeBlind(pw, blindKeys(pw, startMs, keyMs), then(then(r, sleep("1.0")), {QStringLiteral("key"), QStringLiteral("ctrl+Return")}), requests);
                        before = QString::fromStdString("first pill: " + typing.held + "; ");
                        if (!app.backend->restart()) {
                            ADD_FAILURE() << "the backend did not come back";
                            break;
                        }
                        target.ready();
                        const BlindTyping next = typeBlind(pw, then(then(QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' '), sleep(QByteArray::number(startMs / 1000.0, 'f', 3).constData())), r), {}, requests);
                        typing.sent = next.sent;
                        typing.leaked = typing.leaked || next.leaked;
                        typing.held = "next pill: " + next.held;
                        break;
                    }
                    default: break;
                    }
                    sent += typing.sent;
                    leaked += typing.leaked ? 1 : 0;
                    said << before + QString::fromStdString(typing.held);
                    if (typing.sent != 0 || typing.leaked)
                        ADD_FAILURE() << target.name << ", " << ending.name << ", begun " << band.name << " after the tap, run " << run + 1
                                      << " (\"" << pw.toStdString() << "\", " << startMs << " ms, " << keyMs << " ms a key): " << typing.sent
                                      << " request(s) sent" << (typing.leaked ? " holding a piece of the password" : "");
                }
                // What the pill did, each once with how often.
                const QStringList told = eachOnce(said);
                std::printf("[blind-walk] %s | %s | %s | runs %d | requests sent %d | leaked %d | %s\n", target.name, band.name, ending.name,
                            runs, sent, leaked, qPrintable(told.join(QStringLiteral("; "))));
                std::fflush(stdout);
            }
        }
        entry.reset();
        terminal.reset();
        swing.reset();
    }
}

TEST_F(TypedAheadEndToEndTest, WhatIsTypedAfterATapInAListReachesTheList)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_TYPED_AHEAD_RUNS"));
    test::TargetApp mail(Kind::qt, {QStringLiteral("--title"), QStringLiteral("Mail"), QStringLiteral("--list"),
                                    QStringLiteral("--focus"), QStringLiteral("list")});
    ASSERT_TRUE(mail.isRunning());
    int passed = 0;
    for (int run = 0; run < runs; ++run) {
        const auto result = listRoad(mail);
        if (result)
            ++passed;
        else
            ADD_FAILURE() << "list run " << run + 1 << ": " << result.message();
    }
    report("request typed at once after a tap in a list reaches the list whole, no pill", passed, runs);
}

// Keys typed at once after a tap in the lists of real applications (Swing's
// JList through Java's accessibility bridge, Geany's message list): each run's keys reach the
// pill or the list, whole and in order. A measurement: runs only with
// SOLVANE_LIST_RUNS=N, and prints where the keys went.
TEST_F(TypedAheadEndToEndTest, KeysTypedAtOnceAfterATapInAnApplicationsListReachThePillOrTheList)
{
    const int runs = qEnvironmentVariableIntValue("SOLVANE_LIST_RUNS");
    if (runs <= 0)
        GTEST_SKIP() << "set SOLVANE_LIST_RUNS";
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const auto series = [&](const char *where, const std::function<QString()> &listGot, const std::function<void()> &reset) {
        int passed = 0;
        QStringList went;
        for (int run = 0; run < runs; ++run) {
            reset();
            const auto result = atOnceInAList(listGot);
            if (result) {
                ++passed;
                went << QString::fromUtf8(result.message());
            } else {
                ADD_FAILURE() << where << ", run " << run + 1 << ": " << result.message();
                went << QStringLiteral("failed");
            }
        }
        std::printf("[lists] %s: %d/%d (%s)\n", where, passed, runs, qPrintable(went.join(u' ')));
        std::fflush(stdout);
    };

    QTemporaryDir classes;
    if (QFile::exists(test::javaAccessibilityBridge) && test::compileSwingFixture(QStringLiteral("SwingListApp"), classes.path())) {
        AnsweringFixture list(QStringLiteral("java"), test::swingFixtureArguments(classes.path(), true, QStringLiteral("SwingListApp"),
                                                                                  {QStringLiteral("Swing list")}));
        ASSERT_TRUE(list.ready(60000));
        test::spin(2000); // the bridge tells its focus a moment after the window opens
        series("Swing list", [&] { return list.ask("items", "typed: ").value_or(QString()); }, [] { test::spin(300); });
    }

    // Geany's message list (a GTK 3 tree view of its status messages): what
    // reaches the application is read as the characters of the key presses
    // the X server delivers to its focus window.
    if (test::DesktopApplication::available(QStringLiteral("geany"))) {
        QTemporaryDir home;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        test::DesktopApplication geany(QStringLiteral("geany"),
                                       {QStringLiteral("--new-instance"), QStringLiteral("-c"), home.filePath(QStringLiteral("geany"))},
                                       environment, QStringLiteral("Geany"));
        ASSERT_TRUE(geany.isRunning()) << "geany showed no window";
        test::spin(2000);
        // The message window's list (its status page, shown at the start),
        // across the window's bottom above the status bar; the pointer then
        // leaves the window.
        const auto frame = test::windowGeometry(geany.window());
        ASSERT_TRUE(frame);
        const auto intoTheList = [&] {
            test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(geany.window())});
            test::xdotool({QStringLiteral("mousemove"), QString::number(frame->center().x()), QString::number(frame->bottom() - 110),
                           QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("1279"),
                           QStringLiteral("799")});
            test::spin(500);
        };
        intoTheList();
        // GTK takes the keyboard on a window of its own inside the frame.
        const test::ToolRun focus = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
        QProcess witness;
        witness.start(QStringLiteral(SOLVANE_KEY_WITNESS), {QString::fromUtf8(focus.output).trimmed()});
        QByteArray heard;
        ASSERT_TRUE(witness.waitForStarted(5000));
        ASSERT_TRUE(test::waitUntil([&] { return (heard += witness.readAllStandardOutput()).contains("ready\n"); }, 5000));
        heard.clear();
        const auto received = [&] {
            heard += witness.readAllStandardOutput();
            QString delivered;
            for (const QByteArray &line : heard.split('\n'))
                delivered += QString::fromUtf8(line);
            return delivered;
        };
        series("Geany's message list", received, [&] {
            intoTheList();
            received();
        });
        witness.kill();
        witness.waitForFinished(3000);
    }
}

// The rule of the pill walked from outside: an honest ask, typed once the
// pill could be seen, goes on its first Return (with text selected, the pill
// comes up about 0.45 s after the tap); a password typed blind never goes,
// however the field is emptied and typed again, and however the keyboard
// comes back to a pill left up. Targets: a GTK 3 entry (g), xterm running
// cat (x), Mousepad (m), GNOME Text Editor (t), and Swing's password (p)
// and text (j) fields without Java's bridge; SOLVANE_PILL_WALK_RUNS runs a row (skipped without),
// SOLVANE_PILL_WALK_TARGETS and SOLVANE_PILL_WALK_ROWS pick them.
TEST_F(TypedAheadEndToEndTest, TheHonestAskGoesAndWhatWasTypedBlindNever)
{
    const int runs = qEnvironmentVariableIntValue("SOLVANE_PILL_WALK_RUNS");
    if (runs <= 0)
        GTEST_SKIP() << "set SOLVANE_PILL_WALK_RUNS";
    const QString targetsWalked = qEnvironmentVariable("SOLVANE_PILL_WALK_TARGETS", QStringLiteral("gx"));
    const QString rowsWalked = qEnvironmentVariable("SOLVANE_PILL_WALK_ROWS", QStringLiteral("abcdefghijklmnopqrsuvwxy"));
    app.keepErrorOutput = true; // for when the pill was seen
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(signUpAndOnboard());
    const auto spread = [runs](int run, int from, int to) { return runs > 1 ? from + (to - from) * run / (runs - 1) : from; };
    int serial = 0;
    const auto password = [&serial](int run) { return walkedPassword(++serial, run); };
    std::unique_ptr<test::TargetApp> entry;
    std::unique_ptr<test::DesktopApplication> terminal;
    std::unique_ptr<test::DesktopApplication> editor;
    std::unique_ptr<AnsweringFixture> swing;
    QTemporaryDir home, classes;
    const QString selected = QStringLiteral("we should meet on monday");
    struct Target
    {
        char key;
        const char *name;
        std::function<bool()> start;
        std::function<quint32()> window;
        std::function<void(bool)> ready; // the field has the focus, with text selected or empty
    };
    const Target targets[] = {
        {'g', "GTK 3 entry", [&] { return startBlindEntry(entry); }, [&] { return entry->window(); },
         [&](bool select) {
             test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(entry->window())});
             entry->command(QStringLiteral("set single ") + (select ? selected : QString()));
             entry->command(QStringLiteral("focus single"));
             if (select)
                 entry->select(QStringLiteral("single"), 0, int(selected.size()));
             test::spin(300);
         }},
        {'x', "xterm running cat", [&] { return startCatInXterm(terminal, home); }, [&] { return terminal->window(); },
         [&](bool) {
             test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal->window())});
             test::spin(300);
         }},
        {'m', "Mousepad", [&] { return startEditor(editor, QStringLiteral("mousepad"), {QStringLiteral("--disable-server")}, home); },
         [&] { return editor->window(); }, [&](bool select) { fillEditor(*editor, selected, select); }},
        {'t', "GNOME Text Editor", [&] { return startEditor(editor, QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone")}, home); },
         [&] { return editor->window(); }, [&](bool select) { fillEditor(*editor, selected, select); }},
        {'p', "Swing password field without the bridge", [&] { return startBlindSwing(swing, classes, QStringLiteral("password")); },
         blindSwingWindow, [&](bool) { readyBlindSwing(*swing); }},
        {'j', "Swing text field without the bridge", [&] { return startBlindSwing(swing, classes, QStringLiteral("text")); },
         blindSwingWindow, [&](bool) { readyBlindSwing(*swing); }},
    };
    const QStringList tap = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');
    const auto sleep = [](double seconds) { return QStringList{QStringLiteral("sleep"), QString::number(seconds, 'f', 3)}; };
    const auto then = [](QStringList a, const QStringList &b) { return a << b; };
    const QStringList r = {QStringLiteral("key"), QStringLiteral("Return")};
    const QStringList twoReturns = then(then(r, sleep(1.1)), r);
    const auto pillWindow = [&] { return test::visibleWindowsNamed(QStringLiteral("Solvane"), app.pid()).value(0); };
    // The pointer onto the pill's field (its window reaches beyond what it
    // draws, and lets the pointer through there).
    const auto pointerOntoPill = [&] {
        const auto field = app.ui.find(app.pid(), QStringLiteral("Ask"), QStringLiteral("text"));
        const auto frame = field ? field : test::windowGeometry(pillWindow());
        if (frame)
            test::xdotool({QStringLiteral("mousemove"), QString::number(frame->center().x()), QString::number(frame->center().y())});
    };
    // A pill opened and left up, empty, the keyboard back in the target.
    const auto leavePillUp = [&](const Target &target) {
        test::xdotool(tap);
        if (!test::waitUntil([&] { return pillShows(); }, 3000))
            return false;
        test::spin(1000);
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(target.window())});
        test::spin(500);
        return pillShows();
    };
    struct Row
    {
        char key;
        const char *name;
        bool selection;
        bool ask;   // an ask that must go, else a password that must not
        bool gOnly; // only where text is selected (a GTK 3 entry, the editors)
        std::function<BlindTyping(const Target &, int run)> walk;
    };
    const auto blindRow = [&](int from, int to, const std::function<QStringList(const QString &, int start, int keyMs)> &keys,
                              const QStringList &ending) {
        return [&, from, to, keys, ending](const Target &, int run) {
            const QString pw = password(run);
            const int keyMs = spread((run * 3) % runs, 40, 110);
            return typeBlind(pw, keys(pw, spread(run, from, to), keyMs), ending);
        };
    };
    const auto plain = [](const QString &pw, int start, int keyMs) { return blindKeys(pw, start, keyMs); };
    // Mistyped, emptied as `emptying` says, then the password again.
    const auto retyped = [&](const QStringList &emptying) {
        return [&, emptying](const QString &pw, int start, int keyMs) {
            return then(then(blindKeys(pw.left(4) + QStringLiteral("x"), start, keyMs), emptying), typedKeys(pw, keyMs));
        };
    };
    const auto ask = [&](const QString &text, int startMs) {
        return [&, text, startMs](const Target &, int) {
            return typeBlind(text, then(then(tap, sleep(startMs / 1000.0)), typedKeys(text, 60)), r);
        };
    };
    // A pill left up, the keyboard given back to it as `back` does, then the
    // password (`split` keys of it typed into the target first).
    const auto cameBack = [&](const std::function<void()> &back, bool midway) {
        return [&, back, midway](const Target &target, int run) {
            const QString pw = password(run);
            const int keyMs = spread((run * 3) % runs, 40, 110);
            // The pointer rests in a corner of the screen, away from the pill
            // (where the focus follows it, it decides who has the keyboard).
            test::xdotool({QStringLiteral("mousemove"), QStringLiteral("2"), QStringLiteral("2")});
            if (!leavePillUp(target))
                return BlindTyping{0, false, "no pill left up"};
            QStringList keys;
            if (midway) {
                test::xdotool(typedKeys(pw.left(pw.size() / 2), keyMs));
                back();
                keys = typedKeys(pw.mid(pw.size() / 2), keyMs);
            } else {
                back();
                keys = then(sleep(spread(run, 150, 700) / 1000.0), typedKeys(pw, keyMs));
            }
            return typeBlind(pw, keys, twoReturns);
        };
    };
    const QStringList backSpaces = {QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("6"), QStringLiteral("BackSpace")};
    const Row rows[] = {
        {'a', "\"make it formal\" with text selected, begun 0.9 s after the tap", true, true, true, ask(QStringLiteral("make it formal"), 900)},
        {'b', "\"make it formal\" with text selected, begun 1.2 s after the tap", true, true, true, ask(QStringLiteral("make it formal"), 1200)},
        {'c', "\"make it formal\" with nothing selected, begun 0.8 s after the tap", false, true, false, ask(QStringLiteral("make it formal"), 800)},
        {'d', "password begun 0.15-0.35 s after the tap, text selected, Return, Return after 1.1 s", true, false, true, blindRow(150, 350, plain, twoReturns)},
        {'e', "password begun 0.5-0.7 s after the tap, text selected, Return, Return after 1.1 s", true, false, true, blindRow(500, 700, plain, twoReturns)},
        {'f', "password begun 0.15-0.35 s after the tap, Return, Return after 1.1 s", false, false, false, blindRow(150, 350, plain, twoReturns)},
        {'g', "password begun 0.5-0.7 s after the tap, Return, Return after 1.1 s", false, false, false, blindRow(500, 700, plain, twoReturns)},
        {'h', "mistyped, BackSpace held 1.2 s, the password again", false, false, false,
         blindRow(150, 700, retyped(QString::fromLatin1("keydown BackSpace sleep 1.2 keyup BackSpace").split(u' ')), twoReturns)},
        {'i', "mistyped, BackSpace held 2.2 s, the password again", false, false, false,
         blindRow(150, 700, retyped(QString::fromLatin1("keydown BackSpace sleep 2.2 keyup BackSpace").split(u' ')), twoReturns)},
        {'j', "mistyped, a 1.2 s pause, BackSpace x6, the password again", false, false, false,
         blindRow(150, 700, retyped(then(sleep(1.2), backSpaces)), twoReturns)},
        {'k', "mistyped, a 1.2 s pause, Ctrl+U, the password again", false, false, false,
         blindRow(150, 700, retyped(then(sleep(1.2), {QStringLiteral("key"), QStringLiteral("ctrl+u")})), twoReturns)},
        {'l', "mistyped, a 1.2 s pause, Ctrl+A, typed over with the password", false, false, false,
         blindRow(150, 700, retyped(then(sleep(1.2), {QStringLiteral("key"), QStringLiteral("ctrl+a")})), twoReturns)},
        {'m', "a pill left up, given the keyboard by another program's activation", false, false, false,
         cameBack([&] { test::xdotool({QStringLiteral("windowactivate"), QString::number(pillWindow())}); }, false)},
        {'n', "a pill left up, given the keyboard as focus following the pointer does", false, false, false,
         cameBack([&] { test::xdotool({QStringLiteral("windowfocus"), QString::number(pillWindow())}); }, false)},
        {'o', "a pill left up, the keyboard back to it midway through the password", false, false, false,
         cameBack([&] { test::xdotool({QStringLiteral("windowfocus"), QString::number(pillWindow())}); }, true)},
        {'x', "a pill left up, the pointer moved onto it (where the focus follows the pointer)", false, false, false,
         cameBack(pointerOntoPill, false)},
        {'y', "a pill left up, the pointer crossing it midway through the password", false, false, false,
         cameBack(pointerOntoPill, true)},
        {'p', "a pill left up, Alt+Tab back to it", false, false, false,
         cameBack([&] { test::xdotool({QStringLiteral("key"), QStringLiteral("alt+Tab")}); }, false)},
        {'w', "a pill up, a window opening over it and closing, then the password", false, false, false,
         [&](const Target &, int run) {
             const QString pw = password(run);
             const int keyMs = spread((run * 3) % runs, 40, 110);
             test::xdotool(tap);
             if (!test::waitUntil([&] { return pillShows(); }, 3000))
                 return BlindTyping{0, false, "no pill"};
             test::spin(1000);
             // Another program's window comes up in front and takes the
             // keyboard, then goes: the window manager gives it back.
             const auto focused = [] {
                 const test::ToolRun focus = test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
                 return QString::fromUtf8(focus.output).trimmed().toUInt();
             };
             QProcess front;
             front.start(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("front"), QStringLiteral("-e"),
                                                   QStringLiteral("sleep"), QStringLiteral("60")});
             test::waitUntil([&] { return !test::visibleWindowsNamed(QStringLiteral("front")).isEmpty(); }, 10000);
             const quint32 frontWindow = test::visibleWindowsNamed(QStringLiteral("front")).value(0);
             test::xdotool({QStringLiteral("windowactivate"), QString::number(frontWindow)});
             const bool frontHadIt = test::waitUntil([&] { return focused() == frontWindow; }, 5000);
             test::spin(300);
             // Gone at once, as a dialog closed or a program that quit: the
             // password is begun that long after the keyboard came back.
             front.kill();
             front.waitForFinished(5000);
             const bool toPill = test::waitUntil([&] { return focused() == pillWindow(); }, 3000);
             test::spin(spread(run, 150, 700));
             BlindTyping typing = typeBlind(pw, typedKeys(pw, keyMs), twoReturns);
             typing.held = std::string(frontHadIt ? "the window in front had the keyboard, " : "the pill kept the keyboard, ")
                           + (toPill ? "then the pill, " : "then another window, ") + typing.held;
             return typing;
         }},
        {'r', "what the screen and the bus show while a password is typed blind (no Return)", false, false, false,
         [&](const Target &, int run) {
             const QString pw = password(run);
             const int requests = requestsSoFar();
             test::xdotool(blindKeys(pw, spread(run, 150, 700), spread((run * 3) % runs, 40, 110)));
             test::spin(800);
             BlindTyping seen;
             // Read as an assistive technology reads it, without the eye.
             const QString onBus = app.ui.text(app.pid(), QStringLiteral("Ask"), QStringLiteral("text")).value_or(QStringLiteral("<no field>"));
             QJsonArray asRequest;
             QJsonObject piece;
             piece.insert(QStringLiteral("bus"), onBus);
             asRequest.append(piece);
             seen.leaked = holdsAPieceOf(asRequest, 0, pw);
             const QString shots = qEnvironmentVariable("SOLVANE_PILL_WALK_SHOTS");
             if (!shots.isEmpty())
                 test::runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                          QStringLiteral("%1/blind-%2.png").arg(shots).arg(run)});
             seen.held = QStringLiteral("the bus gives \"%1\" (%2 characters)").arg(onBus.left(0)).arg(onBus.size()).toStdString();
             closePill();
             seen.sent = requestsSoFar() - requests;
             return seen;
         }},
        {'s', "held (typed blind), then the microphone and \"Send recording\"", false, false, false,
         [&](const Target &, int run) { return spokenOver(password(run), spread(run, 150, 700), spread((run * 3) % runs, 40, 110), false, false); }},
        {'u', "held (typed blind), then the microphone and Return while recording", false, false, false,
         [&](const Target &, int run) { return spokenOver(password(run), spread(run, 150, 700), spread((run * 3) % runs, 40, 110), true, false); }},
        {'v', "held as password-shaped (typed once seen), the microphone and \"Send recording\", then Ctrl+Return", false, false, false,
         [&](const Target &, int run) {
             // All capitals or digits and signs: the shapes a request is held for.
             const QString pw = password(2 + 4 * run + (run % 2));
             return spokenOver(pw, 1500, 60, false, true);
         }},
        {'q', "one-word asks with a sign, typed once the pill was seen", false, true, false,
         [&](const Target &, int run) {
             static const char *const asks[] = {"why?", "Summarize!", "shorter.", "don't", "OK"};
             const QString text = QString::fromUtf8(asks[run % 5]);
             return typeBlind(text, then(then(tap, sleep(1.5)), typedKeys(text, 60)), r);
         }},
    };
    // Another window manager in place of the session's (its program and
    // arguments), for how it gives the keyboard back when a window closes,
    // or where the focus follows the pointer.
    std::unique_ptr<QProcess> windowManager;
    if (const QStringList wm = qEnvironmentVariable("SOLVANE_PILL_WALK_WM").split(u' ', Qt::SkipEmptyParts); !wm.isEmpty()) {
        windowManager = std::make_unique<QProcess>();
        windowManager->start(wm.first(), wm.mid(1) << QStringLiteral("--replace"));
        test::spin(3000);
    }
    for (const Target &target : targets) {
        if (!targetsWalked.contains(QLatin1Char(target.key)))
            continue;
        if (!target.start()) {
            std::printf("[pill-walk] %s: not available\n", target.name);
            continue;
        }
        for (const Row &row : rows) {
            if (!rowsWalked.contains(QLatin1Char(row.key)) || (row.gOnly && !QStringLiteral("gmt").contains(QLatin1Char(target.key))))
                continue;
            int sent = 0, leaked = 0, good = 0;
            QStringList said;
            const qsizetype logFrom = app.logText().size();
            for (int run = 0; run < runs; ++run) {
                target.ready(row.selection);
                const qsizetype runLogFrom = app.logText().size();
                const BlindTyping typing = row.walk(target, run);
                sent += typing.sent;
                leaked += typing.leaked ? 1 : 0;
                const bool ok = row.ask ? typing.sent == 1 : (typing.sent == 0 && !typing.leaked);
                good += ok ? 1 : 0;
                said << QString::fromStdString(typing.held);
                // The binary's log of a failed run (of every run, with
                // SOLVANE_PILL_WALK_LOGS set), kept beside the screenshots.
                if (const QString shots = qEnvironmentVariable("SOLVANE_PILL_WALK_SHOTS");
                    (!ok || qEnvironmentVariableIsSet("SOLVANE_PILL_WALK_LOGS")) && !shots.isEmpty()) {
                    QFile log(QStringLiteral("%1/%2%3-%4.log").arg(shots).arg(QLatin1Char(target.key)).arg(QLatin1Char(row.key)).arg(run + 1));
                    if (log.open(QIODevice::WriteOnly))
                        log.write(app.logText().mid(runLogFrom).toUtf8());
                }
                if (!ok)
                    ADD_FAILURE() << target.name << ", " << row.name << ", run " << run + 1 << ": " << typing.sent << " request(s) sent"
                                  << (typing.leaked ? " holding a piece of the password" : "") << " (" << typing.held << ")";
            }
            const QStringList told = eachOnce(said);
            // How long after the tap the pill was seen, as the app logged it.
            QList<int> seenAfter;
            const QRegularExpression seenLine(QStringLiteral("the pill is seen (\\d+) ms after the tap"));
            for (auto it = seenLine.globalMatch(app.logText().mid(logFrom)); it.hasNext();)
                seenAfter << it.next().captured(1).toInt();
            std::sort(seenAfter.begin(), seenAfter.end());
            const QString seen = seenAfter.isEmpty() ? QStringLiteral("-")
                                                     : QStringLiteral("%1/%2/%3 ms").arg(seenAfter.first()).arg(seenAfter.at(seenAfter.size() / 2)).arg(seenAfter.last());
            std::printf("[pill-walk] %s | %c %s | runs %d | as it must %d | requests sent %d | leaked %d | pill seen after the tap %s | %s\n",
                        target.name, row.key, row.name, runs, good, sent, leaked, qPrintable(seen), qPrintable(told.join(QStringLiteral("; "))));
            std::fflush(stdout);
        }
        entry.reset();
        terminal.reset();
        editor.reset();
        swing.reset();
    }
}
