#include "TargetApp.h"
#include "TestSupport.h"

#include "Foundation/SyntheticInputMarker.h"
#include "Foundation/TestClock.h"
#include "Platform/KeyEvents/XTestKeyEvents.h"
#include "Platform/Pasteboard/X11Pasteboard.h"

#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <xcb/xcb.h>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;

namespace {

QCoro::Task<bool> succeeded(QCoro::Task<Result<Unit, KeyEventError>> task)
{
    const auto result = co_await std::move(task);
    co_return result.ok();
}

QCoro::Task<std::optional<KeyEventError>> errorOf(QCoro::Task<Result<Unit, KeyEventError>> task)
{
    const auto result = co_await std::move(task);
    if (result.ok())
        co_return std::nullopt;
    co_return std::optional<KeyEventError>(result.error());
}

bool post(XTestKeyEvents &keys, KeyChord chord)
{
    return await(succeeded(keys.post(chord)));
}

bool waitForChange(const Pasteboard &pasteboard, quint64 from, int ms = 2000)
{
    return waitUntil([&] { return pasteboard.changeCount() > from; }, ms);
}

// Types `marker` into the application's focused field and waits until the
// field shows it. The application handles keys in order, so a key sent
// earlier (a paste) has been handled by then.
bool typeFence(TargetApp &app, const QString &field, const QString &marker)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), marker});
    if (!xdotool.waitForFinished(3000) || xdotool.exitCode() != 0)
        return false;
    return waitUntil([&] { return app.fieldText(field).contains(marker); }, 3000);
}

// Reads the selection through `pasteboard`'s own connection once another
// client owns it: a request of ours is answered after every event the
// server sent us before it, so those have all been handled when this returns.
bool readBackFence(X11Pasteboard &pasteboard, const QString &expected)
{
    return waitUntil([&] { return await(pasteboard.readString()) == std::optional<QString>(expected); }, 3000);
}

// The clipboard's owner on a connection and thread of its own, answering
// each request `delay` after it came however many wait: a client on a busy
// machine, late by the time it waits to be run.
class LateClipboardOwner
{
public:
    LateClipboardOwner(std::vector<std::pair<QByteArray, QByteArray>> content, std::chrono::milliseconds delay)
        : m_content(std::move(content))
        , m_delay(delay)
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~LateClipboardOwner()
    {
        m_stop = true;
        m_thread.join();
    }
    // The most requests that were waiting for their answer at once.
    int mostWaiting() const { return m_mostWaiting; }

private:
    static xcb_atom_t lateOwnerAtom(xcb_connection_t *c, const QByteArray &name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    void serve()
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t clipboard = lateOwnerAtom(c, "CLIPBOARD");
        const xcb_atom_t targets = lateOwnerAtom(c, "TARGETS");
        std::vector<std::pair<xcb_atom_t, QByteArray>> served;
        for (const auto &[type, data] : m_content)
            served.emplace_back(lateOwnerAtom(c, type), data);
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(c);
        using Clock = std::chrono::steady_clock;
        std::deque<std::pair<Clock::time_point, xcb_selection_request_event_t>> waiting;
        while (!m_stop) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    waiting.emplace_back(Clock::now() + m_delay, *reinterpret_cast<xcb_selection_request_event_t *>(event));
                    m_mostWaiting = std::max(m_mostWaiting.load(), int(waiting.size()));
                }
                free(event);
            }
            while (!waiting.empty() && waiting.front().first <= Clock::now()) {
                const xcb_selection_request_event_t request = waiting.front().second;
                waiting.pop_front();
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request.time;
                notify.requestor = request.requestor;
                notify.selection = request.selection;
                notify.target = request.target;
                notify.property = XCB_ATOM_NONE;
                if (request.target == targets) {
                    std::vector<xcb_atom_t> offered{targets};
                    for (const auto &entry : served)
                        offered.push_back(entry.first);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                                        quint32(offered.size()), offered.data());
                    notify.property = request.property;
                }
                for (const auto &[atom, data] : served) {
                    if (request.target == atom) {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, atom, 8,
                                            quint32(data.size()), data.constData());
                        notify.property = request.property;
                    }
                }
                xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
                xcb_flush(c);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        xcb_disconnect(c);
    }

    const std::vector<std::pair<QByteArray, QByteArray>> m_content;
    const std::chrono::milliseconds m_delay;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_mostWaiting{0};
    std::thread m_thread;
};

class PasteboardX11Test : public ::testing::TestWithParam<TargetApp::Kind>
{
protected:
    void SetUp() override
    {
        if (!TargetApp::available(GetParam()))
            GTEST_SKIP() << "target application not built";
        ASSERT_TRUE(clipboard.isValid());
        ASSERT_TRUE(keys.isValid());
    }

    X11Pasteboard clipboard;
    X11Pasteboard otherClient; // plays the user's earlier application and clipboard managers
    XTestKeyEvents keys{Clock::system()};
};

} // namespace

TEST_P(PasteboardX11Test, CopiesASelectionOutAndRestoresTextAndImage)
{
    TargetApp app(GetParam(), {"--multi", "first line\\nsecond line", "--focus", "multi", "--select", "0", "10"});
    ASSERT_TRUE(app.isRunning());

    otherClient.write(sampleUserClipboard());
    ASSERT_TRUE(waitForChange(clipboard, 0));
    const PasteboardContent before = await(clipboard.snapshot());
    ASSERT_EQ(before, sampleUserClipboard());

    const quint64 count = clipboard.changeCount();
    ASSERT_TRUE(post(keys, KeyChord::copy()));
    ASSERT_TRUE(waitForChange(clipboard, count)) << "the copy did not change the clipboard";
    EXPECT_EQ(await(clipboard.readString()), QStringLiteral("first line"));
    EXPECT_TRUE(await(clipboard.readFileUrls()).isEmpty());

    clipboard.write(before);
    const PasteboardContent after = await(otherClient.snapshot());
    EXPECT_EQ(after, before);
    EXPECT_EQ(await(otherClient.readString()), QStringLiteral("earlier clipboard"));
}

TEST_P(PasteboardX11Test, EmptySelectionLeavesTheClipboardUnchanged)
{
    TargetApp app(GetParam(), {"--single", "nothing selected", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    otherClient.write(sampleUserClipboard());
    ASSERT_TRUE(waitForChange(clipboard, 0));
    const quint64 count = clipboard.changeCount();
    ASSERT_TRUE(post(keys, KeyChord::copy()));
    // Keys typed after the copy show once the copy was handled; another
    // client's later text, read back through our own connection, is then the
    // next change we count, unless the copy made one before it.
    ASSERT_TRUE(typeFence(app, "single", "q"));
    EXPECT_EQ(await(clipboard.readString()), QStringLiteral("earlier clipboard"));
    X11Pasteboard later;
    later.writeString(QStringLiteral("later"));
    ASSERT_TRUE(readBackFence(clipboard, QStringLiteral("later")));
    EXPECT_EQ(clipboard.changeCount(), count + 1) << "the copy of nothing changed the clipboard";
}

TEST_P(PasteboardX11Test, PastedOfferIsConsumedByTheTargetOnly)
{
    TargetApp app(GetParam(), {"--single", "", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());

    auto offer = clipboard.offer(QStringLiteral("the reply"), app.window());
    // Another client reading the offer (as a clipboard manager does) is not a
    // paste; judged once the reader has its answer.
    EXPECT_EQ(await(otherClient.readString()), QStringLiteral("the reply"));
    EXPECT_TRUE(waitUntil([&] { return offer->ignoredRequests() >= 1; }, 2000));
    EXPECT_FALSE(offer->isConsumed());

    ASSERT_TRUE(post(keys, KeyChord::paste()));
    EXPECT_TRUE(waitUntil([&] { return offer->isConsumed(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return app.dump().value("single").toString() == QStringLiteral("the reply"); }, 2000))
        << app.dump().value("single").toString().toStdString();
}

TEST_P(PasteboardX11Test, IgnoredPasteIsNotConsumed)
{
    TargetApp app(GetParam(), {"--single", "kept", "--focus", "single", "--ignore-paste"});
    ASSERT_TRUE(app.isRunning());
    auto offer = clipboard.offer(QStringLiteral("the reply"), app.window());
    ASSERT_TRUE(post(keys, KeyChord::paste()));
    // Keys typed after the paste show once the paste was handled; a read of
    // the offer the application made while handling it reached us before
    // another client's read, which we answer in order.
    ASSERT_TRUE(typeFence(app, "single", "q"));
    EXPECT_FALSE(await(otherClient.types()).isEmpty());
    EXPECT_FALSE(offer->isConsumed());
    EXPECT_EQ(app.fieldText("single").remove(QLatin1Char('q')), QStringLiteral("kept"));
}

TEST(X11PasteboardTest, ClearLeavesNoOwnerAndOwnWritesCountOnce)
{
    X11Pasteboard clipboard;
    X11Pasteboard other;
    other.writeString(QStringLiteral("x"));
    ASSERT_TRUE(waitForChange(clipboard, 0));
    const quint64 count = clipboard.changeCount();
    clipboard.write(PasteboardContent::fromText(QStringLiteral("ours")));
    EXPECT_EQ(clipboard.changeCount(), count + 1);
    // Another client's change after ours, read back through our connection:
    // the server's news of our own ownership came before it.
    X11Pasteboard third;
    third.writeString(QStringLiteral("later"));
    ASSERT_TRUE(readBackFence(clipboard, QStringLiteral("later")));
    EXPECT_EQ(clipboard.changeCount(), count + 2) << "our own ownership was counted twice";
    clipboard.write(PasteboardContent::fromText(QStringLiteral("ours")));
    clipboard.clear();
    // Asked by a client that never owned it (one that did may not have
    // read yet that it lost it).
    X11Pasteboard reader;
    EXPECT_TRUE(await(reader.types()).isEmpty());
    EXPECT_EQ(await(reader.readString()), std::nullopt);
    // Cleared, it is not ours: a copy made after it is read from its owner.
    other.writeString(QStringLiteral("copied after"));
    EXPECT_TRUE(readBackFence(clipboard, QStringLiteral("copied after")));
}

// An owner late to answer (a busy machine) is asked for all its types at
// once, within the one deadline of the read, and every one comes back.
TEST(X11PasteboardTest, ASnapshotOfALateOwnerAsksForItsTypesTogether)
{
    X11Pasteboard reader;
    const quint64 count = reader.changeCount();
    const std::vector<std::pair<QByteArray, QByteArray>> content{
        {"UTF8_STRING", "the user's words"}, {"STRING", "the user's words"}, {"text/plain", "the user's words"},
        {"text/html", "<b>the user's words</b>"}};
    LateClipboardOwner owner(content, std::chrono::milliseconds(300));
    ASSERT_TRUE(waitForChange(reader, count));
    const PasteboardContent snapshot = await(reader.snapshot(std::chrono::seconds(3)));
    for (const auto &[type, data] : content) {
        const QByteArray *read = snapshot.data(QString::fromLatin1(type));
        EXPECT_TRUE(read && *read == data) << type.constData();
    }
    EXPECT_EQ(owner.mostWaiting(), int(content.size())) << "the types were asked for one after another";
}

TEST(X11PasteboardTest, AClearForAnOwnershipTakenBackKeepsTheContent)
{
    X11Pasteboard owner;
    X11Pasteboard reader;
    owner.writeString(QStringLiteral("kept"));
    ASSERT_EQ(await(reader.readString()), std::optional<QString>(QStringLiteral("kept")));

    // A late "you lost it" for the ownership the server still gives us.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_get_selection_owner_reply_t *current =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    ASSERT_NE(current, nullptr);
    xcb_selection_clear_event_t clear{};
    clear.response_type = XCB_SELECTION_CLEAR;
    clear.time = XCB_CURRENT_TIME;
    clear.owner = current->owner;
    clear.selection = atom->atom;
    xcb_send_event(c, 0, current->owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&clear));
    // A round trip: the server has passed the event on before the read below.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    free(current);
    free(atom);
    xcb_disconnect(c);

    // The owner handles the clear before the reader's request, which comes later.
    EXPECT_EQ(await(reader.readString()), std::optional<QString>(QStringLiteral("kept")));
}

// Properties of at most 64 KiB: everything larger must go in pieces.
constexpr qsizetype smallProperties = 64 * 1024;

TEST(X11PasteboardTest, ReadsLargeContentInPieces)
{
    // From an owner that hands it over in pieces.
    {
        X11Pasteboard owner(X11Pasteboard::Selection::clipboard, smallProperties);
        X11Pasteboard reader;
        const QString text = QString(99, QLatin1Char('p')).append(QLatin1Char('\n')).repeated(6000);
        owner.writeString(text);
        EXPECT_EQ(await(reader.readString(std::chrono::seconds(3))), text);
        EXPECT_EQ(reader.incrementalReads(), 1u);
        EXPECT_EQ(owner.incrementalSends(), 1u);
    }
    // And from a toolkit: 6000 lines of 100 characters.
    X11Pasteboard clipboard;
    TargetApp app(TargetApp::Kind::qt, {"--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    QString line = QString(99, QLatin1Char('a')) + QStringLiteral("\\n");
    app.command("set multi " + line.repeated(6000));
    app.command("select multi 0 600000");
    app.dump();
    XTestKeyEvents keys{Clock::system()};
    const quint64 count = clipboard.changeCount();
    ASSERT_TRUE(post(keys, KeyChord::copy()));
    ASSERT_TRUE(waitForChange(clipboard, count));
    const auto text = await(clipboard.readString(std::chrono::seconds(3)));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), 600000);
}

// Some owners end the text they serve with a C string's terminator; the
// text read is without it.
TEST(X11PasteboardTest, ATextEndingInATerminatorIsReadWithoutIt)
{
    X11Pasteboard reader;
    for (const QByteArray &served : {QByteArray("Dear Bob\0", 9), QByteArray("Dear Bob\0\0", 10), QByteArray("Dear Bob", 8)}) {
        X11Pasteboard owner;
        PasteboardContent content;
        content.set(QStringLiteral("UTF8_STRING"), served);
        owner.write(content);
        EXPECT_EQ(await(reader.readString(std::chrono::seconds(3))), QStringLiteral("Dear Bob")) << served.size() << " bytes served";
    }
}

TEST(X11PasteboardTest, ReadsThePrimarySelection)
{
    // Terminals are read this way: the selected text, without any key.
    if (!TargetApp::available(TargetApp::Kind::gtk))
        GTEST_SKIP() << "GTK target application not built";
    X11Pasteboard primary(X11Pasteboard::Selection::primary);
    X11Pasteboard clipboard;
    clipboard.writeString(QStringLiteral("clipboard text"));
    TargetApp app(TargetApp::Kind::gtk, {"--single", "select me please", "--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    const quint64 count = primary.changeCount();
    app.command("select single 7 9");
    ASSERT_TRUE(waitForChange(primary, count));
    EXPECT_EQ(await(primary.readString()), QStringLiteral("me"));
    EXPECT_EQ(await(clipboard.readString()), QStringLiteral("clipboard text"));
}

// One long-lived reader asks the same owner again and again while its
// ownership stands (a terminal's selection read by rewrite after rewrite).
TEST(X11PasteboardTest, RepeatedReadsOfAnUnchangedOwnerKeepItsTypes)
{
    X11Pasteboard reader(X11Pasteboard::Selection::primary);
    X11Pasteboard owner(X11Pasteboard::Selection::primary);
    const quint64 count = reader.changeCount();
    owner.writeString(QStringLiteral("selected line"));
    ASSERT_TRUE(waitForChange(reader, count));
    for (int round = 0; round < 5; ++round) {
        EXPECT_TRUE(await(reader.types()).contains(QStringLiteral("UTF8_STRING"))) << "round " << round;
        EXPECT_EQ(await(reader.readString()), QStringLiteral("selected line")) << "round " << round;
    }
    // Another owner's types are its own (a snapshot of them saves them all).
    X11Pasteboard next(X11Pasteboard::Selection::primary);
    PasteboardContent html = PasteboardContent::fromText(QStringLiteral("another line"));
    html.set(QStringLiteral("text/html"), "<b>another line</b>");
    next.write(html);
    ASSERT_TRUE(readBackFence(reader, QStringLiteral("another line")));
    EXPECT_TRUE(await(reader.types()).contains(QStringLiteral("text/html")));
}

TEST(X11PasteboardTest, ServesLargeContentInPieces)
{
    X11Pasteboard clipboard(X11Pasteboard::Selection::clipboard, smallProperties);
    X11Pasteboard other;
    PasteboardContent content = PasteboardContent::fromText(QStringLiteral("caption"));
    QByteArray image(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + i / 4096);
    content.set(QStringLiteral("image/bmp"), image);
    clipboard.write(content);
    EXPECT_EQ(await(other.snapshot(std::chrono::seconds(3))), content);
    EXPECT_EQ(clipboard.incrementalSends(), 1u) << "only the image is larger than one property";
    EXPECT_EQ(other.incrementalReads(), 1u);

    // A toolkit reads a large paste the same way.
    TargetApp app(TargetApp::Kind::qt, {"--focus", "multi"});
    ASSERT_TRUE(app.isRunning());
    const QString reply = QString(99, QLatin1Char('r')).append(QLatin1Char('\n')).repeated(15000);
    auto offer = clipboard.offer(reply, app.window());
    XTestKeyEvents keys{Clock::system()};
    ASSERT_TRUE(post(keys, KeyChord::paste()));
    EXPECT_TRUE(waitUntil([&] { return offer->isConsumed(); }, 3000));
    // Laying out a text this long takes the application many seconds on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return app.dump().value("multi").toString().size() == reply.size(); }, 30000));
    EXPECT_GE(clipboard.incrementalSends(), 2u) << "the toolkit read the reply in pieces";
}

namespace {

// A window of a client of its own in this process, as the window a
// terminal shows while its selections go through another connection.
class OwnClientWindow
{
public:
    OwnClientWindow() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~OwnClientWindow() { xcb_disconnect(m_c); }
    OwnClientWindow(const OwnClientWindow &) = delete;
    OwnClientWindow &operator=(const OwnClientWindow &) = delete;

    quint32 window() const { return m_window; }

private:
    xcb_connection_t *m_c;
    quint32 m_window = 0;
};

// `xclip` serving `text` on the primary selection until the object goes:
// another process.
class OtherProcessSelection
{
public:
    explicit OtherProcessSelection(const QString &text)
    {
        m_xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-quiet")});
        m_xclip.waitForStarted(3000);
        m_xclip.write(text.toUtf8());
        m_xclip.closeWriteChannel();
    }
    ~OtherProcessSelection()
    {
        m_xclip.terminate();
        m_xclip.waitForFinished(3000);
    }

private:
    QProcess m_xclip;
};

} // namespace

// Some terminals (Alacritty) serve their selection and read a paste over
// an X connection of their own, beside the one that shows their window:
// those count as the window's process, and another process does not.
TEST(X11PasteboardTest, AnotherClientOfTheWindowsProcessCountsAsIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    OwnClientWindow terminal;
    ASSERT_NE(terminal.window(), 0u);
    X11Pasteboard primary(X11Pasteboard::Selection::primary);

    // The selection, owned by this process over another connection.
    {
        X11Pasteboard owner(X11Pasteboard::Selection::primary);
        const quint64 count = primary.changeCount();
        owner.writeString(QStringLiteral("selected line"));
        ASSERT_TRUE(waitForChange(primary, count));
        EXPECT_TRUE(await(primary.isOwnedByProcessOf(terminal.window())));
    }
    {
        OtherProcessSelection other(QStringLiteral("another program's line"));
        ASSERT_TRUE(readBackFence(primary, QStringLiteral("another program's line")));
        EXPECT_FALSE(await(primary.isOwnedByProcessOf(terminal.window())));
    }

    // A paste read over another connection of the window's process; a read
    // by another process (a clipboard manager) is not the paste.
    X11Pasteboard clipboard;
    auto offer = clipboard.offer(QStringLiteral("the reply"), terminal.window());
    QProcess manager;
    // It asks what the clipboard holds first, and then reads it.
    manager.start(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
    ASSERT_TRUE(manager.waitForFinished(3000));
    EXPECT_TRUE(manager.readAllStandardOutput().contains("UTF8_STRING"));
    manager.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    ASSERT_TRUE(manager.waitForFinished(3000));
    EXPECT_EQ(QString::fromUtf8(manager.readAllStandardOutput()), QStringLiteral("the reply"));
    EXPECT_FALSE(offer->isConsumed());
    EXPECT_TRUE(waitUntil([&] { return offer->ignoredRequests() >= 1; }, 2000));
    EXPECT_FALSE(offer->typesServed()) << "another process's look at the types counted";
    X11Pasteboard reader;
    // The types asked for over the window's process's other connection
    // (a toolkit that enables its paste only once it knows them).
    EXPECT_FALSE(await(reader.types()).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return offer->typesServed(); }, 2000));
    EXPECT_FALSE(offer->isConsumed());
    EXPECT_EQ(await(reader.readString()), QStringLiteral("the reply"));
    EXPECT_TRUE(waitUntil([&] { return offer->isConsumed(); }, 2000));
}

// Only a read of the text is the paste: a read of another type the offer
// carries (files it names, a mark), by the consumer's own process, is not.
TEST(X11PasteboardTest, OnlyAReadOfTheTextIsThePaste)
{
    OwnClientWindow consumer;
    ASSERT_NE(consumer.window(), 0u);
    X11Pasteboard clipboard;
    PasteboardContent content = PasteboardContent::fromText(QStringLiteral("the reply"));
    content.set(QStringLiteral("text/uri-list"), "file:///tmp/the-reply.txt\n");
    auto offer = clipboard.offer(content, consumer.window());
    X11Pasteboard reader; // another connection of the consumer's process
    EXPECT_EQ(await(reader.readFileUrls()), QList<QUrl>({QUrl(QStringLiteral("file:///tmp/the-reply.txt"))}));
    // Judged after the answer: a later read is answered after it.
    EXPECT_FALSE(await(reader.types()).isEmpty());
    EXPECT_FALSE(offer->isConsumed());
    EXPECT_EQ(await(reader.readString()), QStringLiteral("the reply"));
    EXPECT_TRUE(waitUntil([&] { return offer->isConsumed(); }, 2000));
}

namespace {
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(3000);
}
} // namespace

TEST(XTestKeyEventsTest, WaitsForTheUserToReleaseModifiers)
{
    // With Alt still held the target would see Ctrl+Alt+V, which is no paste.
    X11Pasteboard clipboard;
    TargetApp app(TargetApp::Kind::qt, {"--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    auto offer = clipboard.offer(QStringLiteral("after release"), app.window());
    auto clock = std::make_shared<TestClock>();
    XTestKeyEvents keys(clock);
    xdotool({"keydown", "alt"});
    std::optional<bool> posted;
    auto task = storeResult(succeeded(keys.post(KeyChord::paste())), posted);
    // Each time it looks, it finds Alt held and waits for the next look.
    for (int look = 0; look < 3; ++look) {
        ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }, 3000));
        clock->advance(XTestKeyEvents::modifierPollInterval);
    }
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }, 3000));
    EXPECT_FALSE(posted.has_value()) << "typed while Alt was held";
    xdotool({"keyup", "alt"});
    clock->advance(XTestKeyEvents::modifierPollInterval);
    ASSERT_TRUE(waitUntil([&] { return posted.has_value(); }, 3000));
    EXPECT_TRUE(*posted);
    EXPECT_TRUE(waitUntil([&] { return app.dump().value("single").toString() == QStringLiteral("after release"); }, 3000));
}

TEST(XTestKeyEventsTest, CancelledWhileWaitingTypesNothing)
{
    auto clock = std::make_shared<TestClock>();
    XTestKeyEvents keys(clock);
    X11Pasteboard clipboard;
    TargetApp app(TargetApp::Kind::qt, {"--focus", "single"});
    ASSERT_TRUE(app.isRunning());
    auto offer = clipboard.offer(QStringLiteral("never"), app.window());
    CancellationSource source;
    xdotool({"keydown", "super"});
    auto task = keys.post(KeyChord::paste(), source.token());
    // It found Super held and waits for the user to let go.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }, 3000));
    source.cancel();
    const auto result = await(errorOf(std::move(task)));
    xdotool({"keyup", "super"});
    EXPECT_EQ(result, KeyEventError::cancelled);
    ASSERT_TRUE(typeFence(app, "single", "q"));
    EXPECT_FALSE(offer->isConsumed());
    EXPECT_EQ(app.fieldText("single"), QStringLiteral("q"));
}

TEST(XTestKeyEventsTest, MarksItsOwnKeys)
{
    XTestKeyEvents keys{Clock::system()};
    ASSERT_TRUE(keys.isValid());
    auto task = succeeded(keys.post(KeyChord{0, 0xffe1 /* a lone Shift */}));
    const bool seenMarked = waitUntil([] { return SyntheticInputMarker::isInjecting(); }, 1000);
    EXPECT_TRUE(await(std::move(task)));
    EXPECT_TRUE(seenMarked);
}

INSTANTIATE_TEST_SUITE_P(Targets, PasteboardX11Test, ::testing::Values(TargetApp::Kind::qt, TargetApp::Kind::gtk),
                         [](const auto &info) { return info.param == TargetApp::Kind::qt ? "Qt" : "Gtk"; });
