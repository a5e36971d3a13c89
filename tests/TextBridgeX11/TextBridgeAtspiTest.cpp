#include "BusFocus.h"
#include "DesktopApplication.h"
#include "WebBrowser.h"
#include "TargetApp.h"
#include "TestSupport.h"

#include "Platform/Accessibility/AtspiAccessibility.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/Pasteboard/X11Pasteboard.h"
#include "Platform/Workspace/X11Workspace.h"
#include "Foundation/Deadline.h"
#include "TextBridge/FocusClassifier.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/FocusedFieldGeometry.h"
#include "TextBridge/PasswordFieldFocus.h"
#include "TextBridge/TextBridge.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include <xcb/xcb.h>

using namespace solvane;
using namespace solvane::test;

namespace {

// The bridge with the real accessibility bus: what the focused field says
// decides whether a copy is needed at all.
class TextBridgeAtspiTest : public ::testing::TestWithParam<TargetApp::Kind>
{
protected:
    void SetUp() override
    {
        if (!TargetApp::available(GetParam()))
            GTEST_SKIP() << "target application not built";
        ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000)) << "the accessibility bus is not reachable";
        ASSERT_TRUE(clipboard->isValid() && keys->isValid() && workspace->isValid());
        bridge = std::make_unique<TextBridge>(
            TextBridge::Dependencies{ax, clipboard, primary, keys, workspace, Clock::system(), {}, std::chrono::seconds(1), nullptr, nullptr});
        const quint64 count = clipboard->changeCount();
        otherClient.writeString(QStringLiteral("earlier clipboard"));
        ASSERT_TRUE(waitUntil([&] { return clipboard->changeCount() > count; }, 2000));
    }

    // Waits until the application has published on the bus (read there
    // directly) a focused element that is `wanted`: a freshly started
    // application may take a while. The element, or none.
    std::optional<BusFocus::Focus> focusShows(qint32 pid, const std::function<bool(const BusFocus::Focus &)> &wanted)
    {
        std::optional<BusFocus::Focus> focus;
        waitUntil([&] { return (focus = busFocus.of(pid)) && wanted(*focus); }, 20000);
        return focus && wanted(*focus) ? focus : std::nullopt;
    }
    static std::function<bool(const BusFocus::Focus &)> selecting(int ranges)
    {
        return [ranges](const BusFocus::Focus &focus) { return focus.selections == ranges; };
    }

    // The product's probe, asked once the application shows its focus.
    std::optional<FocusedField> probeOnce(qint32 pid) { return awaitWithin(FocusedField::probe(ax, Clock::system(), pid)); }

    std::shared_ptr<AtspiAccessibility> ax = std::make_shared<AtspiAccessibility>(Clock::system());
    std::shared_ptr<X11Pasteboard> clipboard = std::make_shared<X11Pasteboard>();
    std::shared_ptr<X11Pasteboard> primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
    std::shared_ptr<XTestKeyEvents> keys = std::make_shared<XTestKeyEvents>(Clock::system());
    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();
    X11Pasteboard otherClient;
    std::unique_ptr<TextBridge> bridge;
    BusFocus busFocus;
};

using Capture = Result<std::optional<QString>, TextBridgeError>;

// Where the X server has the window on the screen.
QRect windowOnScreen(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QRect rect;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t *origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    xcb_disconnect(c);
    return rect;
}

// The accessible window covers the X11 window (to within a pixel), with at
// most the window manager's frame around it (some toolkits count it in).
bool coversTheWindow(const QRect &accessible, const QRect &x11)
{
    return accessible.contains(x11.adjusted(1, 1, -1, -1)) && x11.left() - accessible.left() <= 32
           && x11.top() - accessible.top() <= 32;
}

} // namespace

TEST_P(TextBridgeAtspiTest, FindsTheFocusedFieldAndItsSelection)
{
    TargetApp app(GetParam(), {"--multi", "first line\\nsecond line", "--single", "subject", "--focus", "single", "--select", "0", "3"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(focusShows(app.pid(), selecting(1))) << "the bus does not show the field focused";
    const auto field = probeOnce(app.pid());
    ASSERT_TRUE(field) << "no focused field found";
    EXPECT_EQ(field->hasSelection, true);
    ASSERT_TRUE(field->window);
    EXPECT_TRUE(field->window->intersects(field->anchor)) << "anchor outside its window";
    EXPECT_EQ(awaitWithin(bridge->assessFocusedTarget()), FocusAssessment::editable);

    const Capture captured = awaitWithin(bridge->captureSelection());
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured.value(), QStringLiteral("sub"));
    EXPECT_EQ(awaitWithin(otherClient.readString()), QStringLiteral("earlier clipboard"));
}

TEST_P(TextBridgeAtspiTest, ReportedEmptySelectionNeedsNoCopy)
{
    TargetApp app(GetParam(), {"--multi", "nothing selected here", "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    ASSERT_TRUE(focusShows(app.pid(), selecting(0))) << "the bus does not show the field focused";
    const auto field = probeOnce(app.pid());
    ASSERT_TRUE(field) << "no focused field found";
    EXPECT_EQ(field->hasSelection, false);

    const quint64 count = clipboard->changeCount();
    const Capture captured = awaitWithin(bridge->captureSelection());
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured.value(), std::nullopt);
    EXPECT_EQ(clipboard->changeCount(), count) << "the field said it has no selection: no copy chord";
}

TEST_P(TextBridgeAtspiTest, PasswordFieldIsNeverRead)
{
    TargetApp app(GetParam(), {"--single", "visible", "--password", "hunter2", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    const auto single = focusShows(app.pid(), selecting(0));
    ASSERT_TRUE(single) << "the bus does not show the field focused";
    ASSERT_TRUE(probeOnce(app.pid())) << "no focused field found";
    app.command(QStringLiteral("focus password"));
    app.command(QStringLiteral("select password 0 7"));
    ASSERT_EQ(app.dump().value("focus").toString(), QStringLiteral("password"));
    ASSERT_TRUE(focusShows(app.pid(), [&](const BusFocus::Focus &focus) { return focus.extents != single->extents; }))
        << "the bus does not show the password field focused";
    EXPECT_FALSE(probeOnce(app.pid())) << "a password field taken for a field";

    const quint64 count = clipboard->changeCount();
    const Capture captured = awaitWithin(bridge->captureSelection());
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured.value(), std::nullopt);
    EXPECT_EQ(clipboard->changeCount(), count) << "no copy chord may reach a password field";
    EXPECT_EQ(awaitWithin(otherClient.readString()), QStringLiteral("earlier clipboard"));
}

// The password gate over the real bus, for each toolkit's password field
// holding a password. GTK 4's entry with its text hidden calls itself plain
// text: what it draws (mask characters only) tells it.
struct PasswordFieldCase
{
    const char *name;
    TargetApp::Kind kind;
    const char *passwordKind = nullptr;
};

class PasswordGateAtspiTest : public ::testing::TestWithParam<PasswordFieldCase>
{
protected:
    std::shared_ptr<AtspiAccessibility> ax = std::make_shared<AtspiAccessibility>(Clock::system());
    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();

    // Set-up, read off the bus directly: the application has published a
    // focused element (other than `before`, when given).
    std::optional<BusFocus::Focus> focusPublished(qint32 pid, const std::optional<BusFocus::Focus> &before = std::nullopt)
    {
        std::optional<BusFocus::Focus> focus;
        waitUntil([&] { return (focus = busFocus.of(pid)) && (!before || focus->extents != before->extents); }, 20000);
        return focus && (!before || focus->extents != before->extents) ? focus : std::nullopt;
    }

    BusFocus busFocus;
};

TEST_P(PasswordGateAtspiTest, APasswordFieldHoldingAPasswordIsOne)
{
    const PasswordFieldCase &c = GetParam();
    if (!TargetApp::available(c.kind))
        GTEST_SKIP() << "target application not built";
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000)) << "the accessibility bus is not reachable";
    PasswordFieldFocus gate(PasswordFieldFocus::Sources{ax, workspace, Clock::system(), nullptr, nullptr});
    gate.start();
    QStringList arguments{"--single", "visible", "--password", "hunter2", "--focus", "single"};
    if (c.passwordKind)
        arguments << "--password-kind" << c.passwordKind;
    TargetApp app(c.kind, arguments);
    ASSERT_TRUE(app.isRunning());
    // Set-up: the application's tree has caught up with its focus.
    const auto single = focusPublished(app.pid());
    ASSERT_TRUE(single) << "the tree never showed the focused field";
    EXPECT_EQ(awaitWithin(gate.probe()), PasswordFieldFocus::Kind::other) << "the text field";

    app.command(QStringLiteral("focus password"));
    ASSERT_EQ(app.dump().value("focus").toString(), QStringLiteral("password"));
    // Set-up: the bus has seen the focus leave the text field.
    ASSERT_TRUE(focusPublished(app.pid(), single)) << "the bus never saw the focus move";
    EXPECT_EQ(awaitWithin(gate.probe()), PasswordFieldFocus::Kind::password) << c.name;
    waitUntil([] { return false; }, 1000); // the followed read lands
    EXPECT_TRUE(gate.isFocused()) << c.name << ": the followed focus, at a tap";
}

// Empty, GTK 4's entry draws nothing whether it hides its text or not, and
// says nothing else: its kind is not known, and no pill opens over it.
TEST_F(PasswordGateAtspiTest, AnEmptyGtk4EntryIsOfAKindNotKnown)
{
    if (!TargetApp::available(TargetApp::Kind::gtk4))
        GTEST_SKIP() << "target application not built";
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000)) << "the accessibility bus is not reachable";
    PasswordFieldFocus gate(PasswordFieldFocus::Sources{ax, workspace, Clock::system(), nullptr, nullptr});
    gate.start();
    TargetApp app(TargetApp::Kind::gtk4, {"--multi", "notes", "--focus", "multi", "--password-kind", "hidden-entry"});
    ASSERT_TRUE(app.isRunning());
    const auto notes = focusPublished(app.pid());
    ASSERT_TRUE(notes) << "the tree never showed the focused field";
    app.command(QStringLiteral("focus password"));
    ASSERT_EQ(app.dump().value("focus").toString(), QStringLiteral("password"));
    ASSERT_TRUE(focusPublished(app.pid(), notes)) << "the bus never saw the focus move";
    EXPECT_EQ(awaitWithin(gate.probe()), PasswordFieldFocus::Kind::unknown);
}

// libadwaita's password row takes the focus in an inner text GTK 4 leaves
// off the bus: no element shows the focus then, and the field cannot be
// seen. A GTK 4 application showing no focus is of a kind not known.
TEST_F(PasswordGateAtspiTest, ALibadwaitaPasswordRowIsOfAKindNotKnown)
{
    if (!TargetApp::available(TargetApp::Kind::gtk4))
        GTEST_SKIP() << "target application not built";
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000)) << "the accessibility bus is not reachable";
    PasswordFieldFocus gate(PasswordFieldFocus::Sources{ax, workspace, Clock::system(), nullptr, nullptr});
    gate.start();
    TargetApp app(TargetApp::Kind::gtk4,
                  {"--single", "visible", "--password", "hunter2", "--focus", "single", "--password-kind", "row"});
    ASSERT_TRUE(app.isRunning());
    const auto single = focusPublished(app.pid());
    ASSERT_TRUE(single) << "the tree never showed the focused field";
    EXPECT_EQ(awaitWithin(gate.probe()), PasswordFieldFocus::Kind::other) << "the text field";

    app.command(QStringLiteral("focus password"));
    ASSERT_EQ(app.dump().value("focus").toString(), QStringLiteral("password"));
    // Set-up: the bus has taken the focus off the text field and shows it nowhere.
    ASSERT_TRUE(waitUntil([&] { return !busFocus.of(app.pid()); }, 20000)) << "the bus still shows a focused element";
    EXPECT_EQ(awaitWithin(gate.probe()), PasswordFieldFocus::Kind::unknown);
}

const PasswordFieldCase passwordFields[] = {
    {"Qt's line edit in password mode", TargetApp::Kind::qt},
    {"GTK 3's entry with its text hidden", TargetApp::Kind::gtk},
    {"GTK 4's password entry", TargetApp::Kind::gtk4},
    {"GTK 4's entry with its text hidden", TargetApp::Kind::gtk4, "hidden-entry"},
};

std::string passwordFieldName(const ::testing::TestParamInfo<PasswordFieldCase> &info)
{
    static const char *names[] = {"Qt", "Gtk3", "Gtk4PasswordEntry", "Gtk4HiddenEntry"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Toolkits, PasswordGateAtspiTest, ::testing::ValuesIn(passwordFields), passwordFieldName);

// The bridge starts after the application has taken the focus, so no focus
// event ever reaches it: the focused field must still be found (GTK 4 marks
// neither it nor its ancestors as showing), and an empty selection answered
// without a copy chord.
TEST_P(TextBridgeAtspiTest, FocusTakenBeforeTheBridgeStartedIsFound)
{
    TargetApp app(GetParam(), {"--multi", "nothing selected here", "--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    auto late = std::make_shared<AtspiAccessibility>(Clock::system());
    EXPECT_FALSE(late->isTrusted()) << "construction waits for nothing on the bus";
    ASSERT_TRUE(waitUntil([&] { return late->isTrusted(); }, 5000));
    TextBridge lateBridge(
        TextBridge::Dependencies{late, clipboard, primary, keys, workspace, Clock::system(), {}, std::chrono::seconds(1), nullptr, nullptr});

    ASSERT_TRUE(focusShows(app.pid(), selecting(0))) << "the bus does not show the field focused";
    const auto field = awaitWithin(FocusedField::probe(late, Clock::system(), app.pid()));
    ASSERT_TRUE(field) << "no focused field found";
    EXPECT_EQ(field->hasSelection, false);

    const quint64 count = clipboard->changeCount();
    const Capture captured = awaitWithin(lateBridge.captureSelection());
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured.value(), std::nullopt);
    EXPECT_EQ(clipboard->changeCount(), count) << "the field said it has no selection: no copy chord";
}

// Every toolkit's field is placed on the screen where it is, GTK 4's too
// (it answers relative to its window, whatever is asked): the window frame
// is where the X11 window is, and the anchor lies inside it, away from the screen's
// top-left corner where window-relative figures would put it.
TEST_P(TextBridgeAtspiTest, FieldIsPlacedWhereItIsOnTheScreen)
{
    TargetApp app(GetParam(), {"--multi", "first line\\nsecond line", "--single", "subject", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    // Away from the screen's origin, so that window-relative figures show.
    const QRect x11 = windowOnScreen(app.window());
    ASSERT_GT(x11.left(), 0);
    ASSERT_GT(x11.top(), 0);

    QRect previous;
    for (const char *field : {"single", "multi"}) {
        app.select(QString::fromLatin1(field), 0, 3);
        // The bus shows the field just focused, with its selection.
        const auto focus = focusShows(
            app.pid(), [&](const BusFocus::Focus &shown) { return shown.selections == 1 && shown.extents != previous; });
        ASSERT_TRUE(focus) << field << ": the bus does not show it focused";
        previous = focus->extents;
        const auto found = probeOnce(app.pid());
        ASSERT_TRUE(found && found->hasSelection == true) << field;
        ASSERT_TRUE(found->window) << field;
        EXPECT_TRUE(coversTheWindow(*found->window, x11))
            << field << ": window " << found->window->x() << "," << found->window->y() << " " << found->window->width() << "x"
            << found->window->height() << ", X11 " << x11.x() << "," << x11.y() << " " << x11.width() << "x" << x11.height();
        EXPECT_TRUE(x11.contains(found->anchor.topLeft())) << field << ": anchor " << found->anchor.x() << "," << found->anchor.y() << " "
                                                 << found->anchor.width() << "x" << found->anchor.height();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, TextBridgeAtspiTest, ::testing::Values(TargetApp::Kind::qt, TargetApp::Kind::gtk, TargetApp::Kind::gtk4),
                         [](const auto &info) { return kindName(info.param); });

// Long selections come out whole, up to and past the rewrite limit, and the
// user's clipboard comes back. (Asking some toolkits for the extents of
// thousands of characters kept them busy past the copy's deadline.)
TEST_P(TextBridgeAtspiTest, LongSelectionsAreCapturedWhole)
{
    for (int length : {14000, 15500}) {
        SCOPED_TRACE(length);
        QString text;
        const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
        while (text.size() < length)
            text += sentence;
        text.truncate(length);
        TargetApp app(GetParam(), {"--multi", text, "--focus", "multi", "--select", "0", QString::number(length)});
        ASSERT_TRUE(app.isRunning());
        ASSERT_TRUE(focusShows(app.pid(), selecting(1))) << "the bus does not show the field focused";
        EXPECT_EQ(awaitWithin(bridge->assessFocusedTarget()), FocusAssessment::editable);
        const Capture captured = awaitWithin(bridge->captureSelection());
        ASSERT_TRUE(captured.ok()) << caseName(captured.error()).toStdString();
        ASSERT_TRUE(captured.value().has_value()) << "nothing captured";
        EXPECT_EQ(captured.value()->size(), length);
        if (*captured.value() != text) {
            // Where it first differs, and around it: the whole text is too long to read.
            qsizetype at = 0;
            while (at < text.size() && at < captured.value()->size() && text[at] == captured.value()->at(at))
                ++at;
            ADD_FAILURE() << "the capture differs from character " << at << ": \""
                          << captured.value()->mid(std::max<qsizetype>(0, at - 20), 60).toStdString() << "\" instead of \""
                          << text.mid(std::max<qsizetype>(0, at - 20), 60).toStdString() << "\"";
        }
        EXPECT_EQ(awaitWithin(otherClient.readString()), QStringLiteral("earlier clipboard"));
    }
}

namespace {

// The text of the first non-empty text element of the application's active
// window, read whichever element holds the focus.
QString windowText(Accessibility &ax, qint32 pid)
{
    const auto application = awaitWithin(ax.applicationElement(pid));
    const auto window = application.ok() ? awaitWithin(ax.focusedWindow(application.value()))
                                         : AxResult<std::optional<AccessibleElement>>(std::nullopt);
    if (!window.ok() || !window.value())
        return QString();
    QList<AccessibleElement> queue{*window.value()};
    for (int visited = 0; !queue.isEmpty() && visited < 400; ++visited) {
        const AccessibleElement element = queue.takeFirst();
        const auto role = awaitWithin(ax.role(element));
        if (role.ok() && role.value() == AccessibleRole::text) {
            const auto text = awaitWithin(ax.text(element));
            if (text.ok() && !text.value().isEmpty())
                return text.value();
        }
        const auto below = awaitWithin(ax.children(element));
        if (below.ok())
            queue << below.value();
    }
    return QString();
}

// The X server's side of a bridge a test makes for itself: the clipboard,
// the primary selection, the keys and the windows.
struct BridgeFacilities
{
    std::shared_ptr<X11Pasteboard> clipboard = std::make_shared<X11Pasteboard>();
    std::shared_ptr<X11Pasteboard> primary = std::make_shared<X11Pasteboard>(X11Pasteboard::Selection::primary);
    std::shared_ptr<XTestKeyEvents> keys = std::make_shared<XTestKeyEvents>(Clock::system());
    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();

    bool isValid() const { return clipboard->isValid() && keys->isValid() && workspace->isValid(); }
    TextBridge::Dependencies bridgeWith(std::shared_ptr<Accessibility> ax) const
    {
        return {std::move(ax), clipboard, primary, keys, workspace, Clock::system(), {}, std::chrono::seconds(1), nullptr, nullptr};
    }
};

// A private home for an application started in a test.
QProcessEnvironment privateHome(const QTemporaryDir &home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    return environment;
}

} // namespace

// An application on the bus whose every answer about its focus comes late
// (a busy machine): the verdict says it was not told in time, which a tap
// takes for giving the keys back; answering in time, its entry is a field.
TEST(SlowBusAtspiTest, AFocusNotToldByTheDeadlineIsSaidToBeUnanswered)
{
    auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000)) << "the accessibility bus is not reachable";
    for (const auto &[delayMs, expected] :
         {std::pair{QStringLiteral("0"), FocusAssessment::editable}, std::pair{QStringLiteral("1500"), FocusAssessment::unanswered}}) {
        SCOPED_TRACE(delayMs.toStdString() + " ms an answer");
        QProcess slow;
        slow.start(QStringLiteral(SOLVANE_SLOW_ACCESSIBLE_APP), {delayMs, QStringLiteral("--tree"), QStringLiteral("3")});
        ASSERT_TRUE(slow.waitForStarted(5000));
        QByteArray said;
        ASSERT_TRUE(waitUntil([&] { return (said += slow.readAllStandardOutput()).contains("ready\n"); }, 10000));
        const qint32 pid = qint32(slow.processId());
        // Known to the layer first, so the deadline below is all the focus's.
        ASSERT_TRUE(waitUntil([&] { return awaitWithin(ax->applicationElement(pid, std::chrono::seconds(2))).ok(); }, 10000));
        FocusClassifier classifier(ax);
        const auto verdict = awaitWithin(classifier.classifyFocusedElement(TargetAppClass::native, pid,
                                                                           Deadline(Clock::system(), std::chrono::milliseconds(500))));
        EXPECT_EQ(verdict.assessment, expected);
        slow.kill();
        slow.waitForFinished(3000);
    }
}

// An editor the toolkit knows nothing of shows on the bus as a generic
// element over its viewport: one offering no text is of a kind not known
// (its copy is taken, a tap opens the pill), one offering a text with a
// caret and editable text takes text, whatever role it shows. Neither is
// said to take no text.
TEST(FillerEditorAtspiTest, AnEditorShownAsAFillerIsNeverSaidToTakeNoText)
{
    if (!TargetApp::available(TargetApp::Kind::qt))
        GTEST_SKIP() << "target application not built";
    auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000));
    const BridgeFacilities x11;
    BusFocus busFocus;
    const struct
    {
        const char *offers;
        FocusAssessment expected;
    } cases[] = {{"opaque", FocusAssessment::unknown}, {"text", FocusAssessment::editable}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offers);
        TextBridge bridge(x11.bridgeWith(ax));
        TargetApp app(TargetApp::Kind::qt, {"--filler-editor", c.offers, "--multi", "Line one\\nwe should meet\\nLast line",
                                            "--focus", "multi", "--select", "9", "23"});
        ASSERT_TRUE(app.isRunning());
        ASSERT_TRUE(waitUntil([&] { return busFocus.of(app.pid(), QStringLiteral("filler")).has_value(); }, 20000))
            << "the bus does not show the editor focused";
        EXPECT_EQ(awaitWithin(bridge.assessFocusedTarget()), c.expected);
        const Capture captured = awaitWithin(bridge.captureSelection());
        ASSERT_TRUE(captured.ok());
        EXPECT_EQ(captured.value(), QStringLiteral("we should meet"));
    }
}

// A Qt 6 writing application as a user starts it: the keyboard is in its
// text area, while Qt also marks the current tab of its document tab bar
// (and the current item of any list) as focused, and meets that tab first on
// the way down its window. A bridge that starts after the editor took the
// focus sees no focus event: asks must still find the text area, and the
// field probe place displays at it.
TEST(Qt6EditorAtspiTest, TheTextAreaHoldingTheKeyboardIsTheFocusedField)
{
    if (!DesktopApplication::available(QStringLiteral("focuswriter")))
        GTEST_SKIP() << "focuswriter not installed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // It draws its themes before it shows a window: minutes on a busy machine.
    DesktopApplication editor(QStringLiteral("focuswriter"), {}, privateHome(home), QStringLiteral("Untitled"), 270000);
    ASSERT_TRUE(editor.isRunning());
    auto late = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return late->isTrusted(); }, 5000));
    // Typed once the editor takes keys (it may still be settling when its
    // window shows): the caret then has a character to stand by.
    const auto typedText = [&] { return windowText(*late, editor.pid()); };
    ASSERT_TRUE(waitUntil([&] {
        if (typedText().contains(QStringLiteral("Dear reader")))
            return true;
        DesktopApplication::tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Dear reader")});
        return false;
    }, 20000)) << "the editor took no keys";
    const BridgeFacilities x11;
    TextBridge bridge(x11.bridgeWith(late));

    // The bus shows the text area focused (read there directly); then each
    // question is asked once, as a gesture asks it.
    BusFocus busFocus;
    ASSERT_TRUE(waitUntil([&] { return busFocus.of(editor.pid(), QStringLiteral("text")).has_value(); }, 20000))
        << "the bus does not show the text area focused";
    // An ask is taken: the focus takes text.
    EXPECT_EQ(awaitWithin(bridge.assessFocusedTarget()), FocusAssessment::editable);
    EXPECT_TRUE(awaitWithin(bridge.hasFocusedEditableTarget()));
    const auto field = awaitWithin(FocusedField::probe(late, Clock::system(), editor.pid()));
    ASSERT_TRUE(field) << "no focused field found";
    const auto window = editor.geometry();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->contains(field->anchor.topLeft()))
        << "anchor " << field->anchor.x() << "," << field->anchor.y() << " " << field->anchor.width() << "x" << field->anchor.height();
    EXPECT_EQ(field->hasSelection, false);
}

// A GTK 4 text editor sends no focus events: every question about its focus
// is a search of its window, longer than the field icon's probe may take.
// The search goes on after a probe gave up, and what it finds answers the
// next probes: the caret of the editor is found by probes as short as the
// field icon's, once the search is done (a second after the first probe on
// an idle machine, several on a busy one), and by every probe after that.
TEST(Gtk4EditorAtspiTest, ProbesAsShortAsTheFieldIconsFindTheCaret)
{
    if (!DesktopApplication::available(QStringLiteral("gnome-text-editor")))
        GTEST_SKIP() << "gnome-text-editor not installed";
    auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000));
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    DesktopApplication editor(QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone")}, privateHome(home));
    ASSERT_TRUE(editor.isRunning());
    ASSERT_TRUE(waitUntil([&] {
        if (windowText(*ax, editor.pid()).contains(QStringLiteral("second line")))
            return true;
        DesktopApplication::tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Hello there")});
        DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("Return")});
        DesktopApplication::tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("second line")});
        return false;
    }, 60000)) << "the editor took no keys";
    const auto window = editor.geometry();
    ASSERT_TRUE(window);

    // Polls as the field icon makes them: one every 0.4 s, each within its
    // deadline, until one finds the field; then four more.
    const auto poll = [&] {
        const auto answer = awaitWithin(FocusedField::probe(ax, editor.pid(), Deadline(Clock::system(), std::chrono::milliseconds(300))));
        QTest::qWait(400);
        return answer;
    };
    std::optional<FocusedField> field;
    ASSERT_TRUE(waitUntil([&] { return (field = poll()).has_value(); }, 30000)) << "no probe found the field";
    QList<bool> found;
    for (int later = 0; later < 4; ++later) {
        const auto answer = poll();
        found << answer.has_value();
        if (answer)
            field = answer;
    }
    EXPECT_EQ(found, QList<bool>(4, true)) << "later probes found no field";
    ASSERT_TRUE(field);
    // The caret after "second line", inside the window's content.
    EXPECT_TRUE(window->contains(field->anchor.topLeft()))
        << "anchor " << field->anchor.x() << "," << field->anchor.y() << " window " << window->x() << "," << window->y();
    EXPECT_GE(field->anchor.height(), 10);
    EXPECT_LE(field->anchor.width(), 2) << "the caret, not the text area";
}

namespace {

// Where the screen shows `colour` (within `area`, the whole screen when
// empty): the bounding box of its pixels, or with `other`, of the pixels of
// any other colour.
std::optional<QRect> shownInColour(quint32 colour, QRect area = {}, bool other = false)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::optional<QRect> box;
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, ~0u),
        nullptr);
    if (image && image->depth == 24) {
        const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(image));
        const int width = screen->width_in_pixels;
        const int stride = xcb_get_image_data_length(image) / 4 / screen->height_in_pixels;
        if (area.isEmpty())
            area = QRect(0, 0, width, screen->height_in_pixels);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (((pixels[y * stride + x] & 0xffffff) == colour) != other)
                    box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
            }
        }
    }
    std::free(image);
    xcb_disconnect(c);
    return box;
}

std::string browserName(const ::testing::TestParamInfo<WebBrowser::Kind> &info)
{
    return info.param == WebBrowser::Kind::chromium ? "Chromium" : "FirefoxEsr";
}

class WebPageAtspiTest : public ::testing::TestWithParam<WebBrowser::Kind>
{
protected:
    void SetUp() override
    {
        if (!WebBrowser::available(GetParam()))
            GTEST_SKIP() << WebBrowser::programName(GetParam()).toStdString() << " is not installed";
    }

    // A page whose only field is `textarea`, on a background of its own colour.
    QString writePage(const QByteArray &title, const QByteArray &textarea, const QByteArray &padding = "200px 0 0 150px")
    {
        const QString page = dir.filePath(QStringLiteral("notes.html"));
        QFile file(page);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("<!doctype html><title>" + title + "</title><body style=\"margin:0;padding:" + padding + "\">" + textarea
                   + "</body>");
        return page;
    }

    // Field probes as the field icon makes them (400 ms each, spaced by as
    // much) until one finds the page's field, for up to 30 s.
    static std::optional<FocusedField> probeUntilFound(qint32 pid)
    {
        auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
        if (!waitUntil([&] { return ax->isTrusted(); }, 5000))
            return std::nullopt;
        std::optional<FocusedField> field;
        waitUntil([&] {
            field = awaitWithin(FocusedField::probe(ax, pid, Deadline(Clock::system(), std::chrono::milliseconds(400))));
            if (!field)
                QTest::qWait(400);
            return field.has_value();
        }, 30000);
        return field;
    }

    bool waitForWindow(const QString &title)
    {
        return waitUntil([&] {
            return !DesktopApplication::tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                              QStringLiteral("^") + title})
                        .isEmpty();
        }, WebBrowser::startupMs(GetParam()));
    }

    QTemporaryDir dir;
};

} // namespace

// A browser started as users start it, before this side connected: the
// field probe alone (the field icon's, the pill's placement) brings it onto
// the accessibility bus, opens its page and finds the page's field, where the
// page shows it on the screen.
TEST_P(WebPageAtspiTest, FieldProbesAloneOpenTheBrowsersPage)
{
    const QString page = writePage("Notes", "<textarea autofocus rows=\"8\" cols=\"60\" style=\"background:#ff00ff;border:2px solid #ff00ff\">"
                                            "first line\nsecond line\nthird line</textarea>");
    WebBrowser browser(GetParam(), page);
    ASSERT_TRUE(browser.running());
    ASSERT_TRUE(waitForWindow(QStringLiteral("Notes"))) << "the browser showed no page: " << browser.whatItSaid();
    const std::optional<FocusedField> field = probeUntilFound(browser.pid());
    ASSERT_TRUE(field) << "no probe found the page's field";
    // The text area itself, where it shows (its background and border are
    // the one magenta of the screen).
    const auto shown = shownInColour(0xff00ff);
    ASSERT_TRUE(shown) << "the page's field is not on the screen";
    const auto near = [](const QRect &a, const QRect &b) {
        return std::abs(a.left() - b.left()) <= 3 && std::abs(a.top() - b.top()) <= 3 && std::abs(a.right() - b.right()) <= 3
               && std::abs(a.bottom() - b.bottom()) <= 3;
    };
    EXPECT_TRUE(near(field->anchor, *shown)) << "anchor " << field->anchor.x() << "," << field->anchor.y() << " " << field->anchor.width()
                                             << "x" << field->anchor.height() << ", shown at " << shown->x() << "," << shown->y() << " "
                                             << shown->width() << "x" << shown->height();
    // The field icon's corner: the field's own frame.
    ASSERT_TRUE(field->frame);
    EXPECT_TRUE(near(*field->frame, *shown)) << "frame " << field->frame->x() << "," << field->frame->y() << " "
                                             << field->frame->width() << "x" << field->frame->height();
    ASSERT_TRUE(field->window);
    EXPECT_TRUE(field->window->contains(field->anchor)) << "the anchor runs past the window";
}

namespace {

// Breadth-first below the application's active window: the first paragraph
// whose text is `wanted`. Tool bars, menus and hidden parts are passed over.
std::optional<AccessibleElement> findParagraph(Accessibility &ax, qint32 pid, const QString &wanted)
{
    const auto application = awaitWithin(ax.applicationElement(pid));
    const auto window = application.ok() ? awaitWithin(ax.focusedWindow(application.value()))
                                         : AxResult<std::optional<AccessibleElement>>(std::nullopt);
    if (!window.ok() || !window.value())
        return std::nullopt;
    QList<AccessibleElement> queue{*window.value()};
    for (int visited = 0; !queue.isEmpty() && visited < 600; ++visited) {
        const AccessibleElement element = queue.takeFirst();
        const auto role = awaitWithin(ax.role(element));
        const auto states = awaitWithin(ax.states(element));
        if (!role.ok() || !states.ok() || !states.value().has(AccessibleState::showing))
            continue;
        if (role.value() == AccessibleRole::toolBar || role.value() == AccessibleRole::menuBar
            || role.value() == AccessibleRole::statusBar)
            continue;
        if (role.value() == AccessibleRole::paragraph) {
            const auto text = awaitWithin(ax.text(element));
            if (text.ok() && text.value() == wanted)
                return element;
            continue;
        }
        const auto below = awaitWithin(ax.children(element));
        if (below.ok())
            queue << below.value();
    }
    return std::nullopt;
}

} // namespace

// A word processor as a user starts it, with a fresh profile: each paragraph
// of its document is an element of its own, a band across the page, and the
// paragraphs that do not hold the caret answer for none. The displays go to
// the caret: the probe's anchor is the caret within a few pixels, wherever
// it moves, and the field (where the field icon goes) is the document, which
// holds the paragraph and lies inside the window.
TEST(WordProcessorAtspiTest, TheAnchorIsTheCaretNotItsParagraph)
{
    if (!DesktopApplication::available(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice Writer not installed";
    auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000));
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("profile"))).toString();
    // A first start shows a tip over the document, which the user closes.
    DesktopApplication writer(QStringLiteral("soffice"),
                              {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--norestore"), QStringLiteral("--writer")},
                              privateHome(home), QStringLiteral("Tip of the Day|LibreOffice Writer"), 180000);
    ASSERT_TRUE(writer.isRunning()) << "no Writer window";
    const qint32 pid = writer.windowPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(writer.dismiss(QStringLiteral("^Tip of the Day"), 15000)) << "the tip stays open";
    // Short words only: longer ones are offered for completion, which Return takes.
    const QStringList lines{QStringLiteral("Dear reader,"), QStringLiteral("The next line"), QStringLiteral("Third")};
    std::optional<AccessibleElement> last;
    ASSERT_TRUE(waitUntil([&] {
        last = findParagraph(*ax, pid, lines.last());
        if (last)
            return true;
        const QString active = DesktopApplication::tool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        if (!active.contains(QStringLiteral("LibreOffice Writer"))) {
            DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("Escape")});
            QTest::qWait(500);
            return false;
        }
        DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        for (qsizetype line = 0; line < lines.size(); ++line) {
            if (line > 0)
                DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("Return")});
            DesktopApplication::tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), lines[line]});
        }
        QTest::qWait(1000);
        return false;
    }, 60000)) << "Writer took no text";
    const auto window = writer.geometry();
    ASSERT_TRUE(window);

    // Probes as the field icon makes them, until one finds the field, from a
    // connection made after the focus was taken: it has seen no focus event,
    // and finds the focus by searching the window, menus and all.
    auto late = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return late->isTrusted(); }, 5000));
    const auto probeUntil = [&](const std::function<bool(const FocusedField &)> &wanted) {
        std::optional<FocusedField> found;
        waitUntil([&] {
            found = awaitWithin(FocusedField::probe(late, pid, Deadline(Clock::system(), std::chrono::milliseconds(400))));
            if (found && wanted(*found))
                return true;
            QTest::qWait(200);
            return false;
        }, 20000);
        return found;
    };
    const auto characterBox = [&](const AccessibleElement &paragraph, int offset) {
        const auto box = awaitWithin(ax->boundsForRange(paragraph, TextRange{offset, offset + 1}));
        return box.ok() ? box.value() : QRect();
    };
    const auto near = [](QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 3 && std::abs(a.y() - b.y()) <= 3; };

    // The caret after the last word typed.
    const QRect lastCharacter = characterBox(*last, int(lines.last().size()) - 1);
    ASSERT_GT(lastCharacter.height(), 0);
    const QPoint end(lastCharacter.x() + lastCharacter.width(), lastCharacter.y());
    auto field = probeUntil([&](const FocusedField &found) { return near(found.anchor.topLeft(), end); });
    ASSERT_TRUE(field) << "no probe found the document";
    EXPECT_TRUE(near(field->anchor.topLeft(), end))
        << "anchor " << field->anchor.x() << "," << field->anchor.y() << " " << field->anchor.width() << "x" << field->anchor.height()
        << ", caret at " << end.x() << "," << end.y();
    EXPECT_LE(field->anchor.width(), 2) << "the caret, not its paragraph";
    EXPECT_NEAR(field->anchor.height(), lastCharacter.height(), 3);
    ASSERT_TRUE(field->frame) << "the document is the field";
    const auto paragraphFrame = awaitWithin(ax->frame(*last));
    ASSERT_TRUE(paragraphFrame.ok());
    EXPECT_TRUE(field->frame->contains(paragraphFrame.value())) << "the field holds the paragraph";
    EXPECT_TRUE(window->contains(*field->frame)) << "the field lies inside the window";

    // The caret moved to the start of the line above: the anchor follows it.
    DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Home")});
    const auto middle = findParagraph(*ax, pid, lines[1]);
    ASSERT_TRUE(middle);
    const QPoint start = characterBox(*middle, 0).topLeft();
    field = probeUntil([&](const FocusedField &found) { return near(found.anchor.topLeft(), start); });
    ASSERT_TRUE(field);
    EXPECT_TRUE(near(field->anchor.topLeft(), start))
        << "anchor " << field->anchor.x() << "," << field->anchor.y() << ", caret at " << start.x() << "," << start.y();
    EXPECT_LE(field->anchor.width(), 2);
}

INSTANTIATE_TEST_SUITE_P(Browsers, WebPageAtspiTest, ::testing::Values(WebBrowser::Kind::chromium, WebBrowser::Kind::firefox),
                         browserName);

// In a field too tall to stand for where the user writes, the caret is the
// anchor: on the line it is on, at the end of its text.
TEST_P(WebPageAtspiTest, InATallFieldTheCaretIsTheAnchor)
{
    const QString page =
        writePage("Letter", "<textarea autofocus rows=\"40\" cols=\"60\" style=\"font:16px monospace;background:#ff00ff;border:2px solid #ff00ff\">"
                            "first line\nsecond line\nthird line</textarea>"
                            "<script>const t = document.querySelector('textarea'); t.focus(); t.setSelectionRange(t.value.length, t.value.length);</script>",
                  "10px 0 0 150px");
    WebBrowser browser(GetParam(), page);
    ASSERT_TRUE(browser.running());
    ASSERT_TRUE(waitForWindow(QStringLiteral("Letter"))) << "the browser showed no page: " << browser.whatItSaid();
    // The caret is after "third line".
    const std::optional<FocusedField> field = probeUntilFound(browser.pid());
    ASSERT_TRUE(field) << "no probe found the page's field";
    const auto shown = shownInColour(0xff00ff);
    ASSERT_TRUE(shown) << "the page's field is not on the screen";
    ASSERT_GT(shown->height(), FocusedFieldGeometry::maxFieldHeight) << "the field is not tall";
    ASSERT_TRUE(field->frame) << "the field's own frame is unknown";
    // What is drawn inside the field: its three lines and the caret; the
    // last line's rows are the lowest of them.
    const QRect inside = shown->adjusted(3, 3, -3, -3);
    const auto drawn = shownInColour(0xff00ff, inside, true);
    ASSERT_TRUE(drawn) << "nothing drawn in the field";
    std::optional<QRect> lastLine;
    for (int y = drawn->bottom(); y >= drawn->top(); --y) {
        const auto row = shownInColour(0xff00ff, QRect(inside.left(), y, inside.width(), 1), true);
        if (!row && lastLine)
            break;
        if (row)
            lastLine = lastLine ? lastLine->united(*row) : *row;
    }
    ASSERT_TRUE(lastLine);
    const QRect caret = field->anchor;
    const QString where = QStringLiteral("anchor %1,%2 %3x%4; last line drawn at %5,%6 %7x%8")
                              .arg(caret.x()).arg(caret.y()).arg(caret.width()).arg(caret.height())
                              .arg(lastLine->x()).arg(lastLine->y()).arg(lastLine->width()).arg(lastLine->height());
    EXPECT_LE(caret.height(), 40) << where.toStdString();
    EXPECT_LE(caret.top(), lastLine->top() + 3) << where.toStdString();
    EXPECT_GE(caret.bottom(), lastLine->bottom() - 3) << where.toStdString();
    EXPECT_LE(std::abs(caret.left() - lastLine->right()), 4) << where.toStdString();
    ASSERT_TRUE(field->window);
    EXPECT_TRUE(field->window->contains(caret)) << "the anchor runs past the window";
}


// A spreadsheet's cell being edited, part of its text selected: the focus is
// the paragraph of the cell's editor, which reports no selection while it has
// one. The selection is neither taken for none by the probe (so a first tap
// waits for a second) nor by the capture, which copies it.
TEST(SpreadsheetAtspiTest, ASelectionInACellBeingEditedIsCaptured)
{
    if (!DesktopApplication::available(QStringLiteral("localc")))
        GTEST_SKIP() << "LibreOffice Calc not installed";
    auto ax = std::make_shared<AtspiAccessibility>(Clock::system());
    ASSERT_TRUE(waitUntil([&] { return ax->isTrusted(); }, 5000));
    const BridgeFacilities x11;
    ASSERT_TRUE(x11.isValid());
    TextBridge bridge(x11.bridgeWith(ax));
    X11Pasteboard otherClient;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString profile = QUrl::fromLocalFile(home.filePath(QStringLiteral("profile"))).toString();
    DesktopApplication calc(QStringLiteral("soffice"),
                            {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--norestore"), QStringLiteral("--calc")},
                            privateHome(home), QStringLiteral("Tip of the Day|LibreOffice Calc"), 180000);
    ASSERT_TRUE(calc.isRunning()) << "no Calc window";
    const qint32 pid = calc.windowPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(calc.dismiss(QStringLiteral("^Tip of the Day"), 15000)) << "the tip stays open";

    // "hello big world" in A1, edited again with its last word selected.
    // Calc may not take keys yet when its window shows: the keys are sent
    // again until the bus (read directly) shows the cell's editor focused
    // with that text and its caret at the start of the selected word. Its
    // first start on a busy machine is slow: one deadline for all of it.
    const QString typed = QStringLiteral("hello big world");
    const int selectionStart = int(typed.indexOf(QStringLiteral("world")));
    BusFocus busFocus;
    std::optional<BusFocus::Focus> cellEditor;
    const auto editorShown = [&] {
        cellEditor = busFocus.of(pid, QStringLiteral("paragraph"), BusFocus::Reach::shown);
        return cellEditor && busFocus.text(*cellEditor) == typed && busFocus.caretOffset(*cellEditor) == selectionStart;
    };
    const QDeadlineTimer setUp(180000);
    bool shown = false;
    while (!shown && !setUp.hasExpired()) {
        const QString active = DesktopApplication::tool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        if (!active.contains(QStringLiteral("LibreOffice Calc"))) {
            DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("Escape")});
            shown = waitUntil(editorShown, int(std::min<qint64>(setUp.remainingTime(), 1000)));
            continue;
        }
        DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("Escape"),
                                  QStringLiteral("ctrl+Home"), QStringLiteral("Delete")});
        DesktopApplication::tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed});
        DesktopApplication::tool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("Return"),
                                  QStringLiteral("Up"), QStringLiteral("F2"), QStringLiteral("ctrl+shift+Left")});
        shown = waitUntil(editorShown, int(std::min<qint64>(setUp.remainingTime(), 20000)));
    }
    ASSERT_TRUE(shown) << "the bus never showed Calc's cell editor with the text and the word selected";

    // Asked once: the probe finds the cell being edited.
    const auto field = awaitWithin(FocusedField::probe(ax, Clock::system(), pid));
    ASSERT_TRUE(field) << "no field found in the cell being edited";
    EXPECT_TRUE(cellEditor->extents.adjusted(-2, -2, 2, 2).contains(field->anchor))
        << "anchor " << field->anchor.x() << "," << field->anchor.y() << " " << field->anchor.width() << "x" << field->anchor.height()
        << ", cell editor at " << cellEditor->extents.x() << "," << cellEditor->extents.y() << " " << cellEditor->extents.width()
        << "x" << cellEditor->extents.height();
    EXPECT_NE(field->hasSelection, std::optional<bool>(false)) << "the probe took the editor's \"no selection\" for none";

    const quint64 count = x11.clipboard->changeCount();
    otherClient.writeString(QStringLiteral("earlier clipboard"));
    ASSERT_TRUE(waitUntil([&] { return x11.clipboard->changeCount() > count; }, 2000));

    EXPECT_NE(awaitWithin(FocusedField::hasSelectionIn(ax, Clock::system(), pid)), std::optional<bool>(false))
        << "the editor's \"no selection\" taken for none: a first tap would not wait for a second";
    const Capture captured = awaitWithin(bridge.captureSelection());
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured.value(), std::optional<QString>(QStringLiteral("world")));
    EXPECT_EQ(awaitWithin(otherClient.readString()), QStringLiteral("earlier clipboard"));
}
