#include "Solvane/SingleInstance.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace solvane;

namespace {

TEST(SingleInstanceTest, ALaterLaunchHandsItsLinkToTheFirstAndTheSocketIsPrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("solvane.socket");
    SingleInstance first(path);
    ASSERT_FALSE(first.forward({}, 200)); // nobody listens yet
    ASSERT_TRUE(first.listen());
    struct stat info {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QList<QUrl> links;
    int reopens = 0;
    first.onUrl = [&](const QUrl &url) { links << url; };
    first.onReopen = [&] { ++reopens; };

    SingleInstance second(path);
    // forward() blocks for its answer; the first instance runs on this event
    // loop, so hand over from a queued call.
    bool forwarded = false;
    QMetaObject::invokeMethod(
        &second, [&] { forwarded = second.forward(QUrl("io.solvane.app://auth-callback?code=abc")); }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return !links.isEmpty(); }, 3000));
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(links.first(), QUrl("io.solvane.app://auth-callback?code=abc"));

    QMetaObject::invokeMethod(
        &second, [&] { second.forward(QUrl("file:///etc/passwd")); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&second, [&] { second.forward({}); }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return reopens == 1; }, 3000));
    EXPECT_EQ(links.size(), 1); // a link that is not ours is dropped
}

TEST(SingleInstanceTest, LinksKeepTheirHostOnlyWhenItIsWrittenAsTheParserGivesIt)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"io.solvane.app://auth-callback?code=abc", "io.solvane.app://auth-callback?code=abc"},
        {"IO.SOLVANE.APP://auth-callback?code=abc", "io.solvane.app://auth-callback?code=abc"}, // the scheme's case is free
        {"io.solvane.app://billing/success?x=1", "io.solvane.app://billing/success?x=1"},
        {"io.solvane.app://user@auth-callback:80#frag", "io.solvane.app://user@auth-callback:80#frag"},
        {"io.solvane.app://Auth-Callback?code=abc", "io.solvane.app:?code=abc"},
        {"io.solvane.app://BILLING/success", "io.solvane.app:/success"},
        {"io.solvane.app://auth%2Dcallback?code=abc", ""}, // not a valid host at all
        {"io.solvane.app:?code=abc", "io.solvane.app:?code=abc"},
        {"https://auth-callback/?code=abc", ""},
        {"not a link", ""},
    };
    for (const auto &[text, parsed] : cases)
        EXPECT_EQ(SingleInstance::parseLink(text).toString(), parsed) << text.toStdString();
}

TEST(SingleInstanceTest, ConnectionsFromAnotherUserOrAnUnknownOneAreDroppedUnread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("solvane.socket");
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    QList<QUrl> links;
    int reopens = 0;
    first.onUrl = [&](const QUrl &url) { links << url; };
    first.onReopen = [&] { ++reopens; };
    const uid_t own = ::getuid();

    // Forged credentials stand in for a peer of another user (root among
    // them) and for a socket whose peer the system cannot name.
    const QList<std::optional<uid_t>> strangers{own + 1, own == 0 ? uid_t(1) : uid_t(0), std::nullopt};
    for (const std::optional<uid_t> stranger : strangers) {
        // The stranger sends a link and a reopen; then our own user reopens.
        // Connections are taken in order, so once that last reopen arrives
        // the stranger's two have been dealt with.
        int connection = 0;
        first.peerUser = [&, stranger](qintptr) { return ++connection <= 2 ? stranger : std::optional<uid_t>(own); };
        const int before = reopens;
        SingleInstance other(path);
        QMetaObject::invokeMethod(
            &other,
            [&] {
                other.forward(QUrl("io.solvane.app://auth-callback?code=forged"));
                other.forward({});
                other.forward({});
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(test::waitUntil([&] { return reopens > before; }, 3000));
        EXPECT_EQ(connection, 3);
        EXPECT_EQ(reopens, before + 1) << "a stranger's reopen was taken";
        EXPECT_TRUE(links.isEmpty()) << "a stranger's link was taken";
    }
}

TEST(SingleInstanceTest, AStaleSocketFromACrashedRunIsReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("solvane.socket");
    {
        SingleInstance crashed(path);
        ASSERT_TRUE(crashed.listen());
    }
    QFile stale(path);
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // what a killed process leaves behind
    }
    SingleInstance next(path);
    EXPECT_TRUE(next.listen());
}

} // namespace
