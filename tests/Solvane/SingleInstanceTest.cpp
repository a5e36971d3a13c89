#include "Solvane/SingleInstance.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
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

// A socket another user listens on, at `path`, open to everyone; prints
// "ready", then "connected" and what it reads for each connection.
class StrangersSocket
{
public:
    explicit StrangersSocket(const QString &path)
    {
        const struct passwd *nobody = ::getpwnam("nobody");
        m_process.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                         QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-u"),
                         QStringLiteral("-c"), QString::fromLatin1(kServer), path});
        test::waitUntil([&] { return read().contains("ready"); }, 10000);
    }

    ~StrangersSocket()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    const QByteArray &read()
    {
        m_process.waitForReadyRead(20);
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    static constexpr const char *kServer =
        "import os, socket, sys\n"
        "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o777); s.listen(8)\n"
        "print('ready', flush=True)\n"
        "while True:\n"
        "    c, _ = s.accept(); print('connected', flush=True); c.settimeout(1)\n"
        "    try:\n"
        "        print(c.recv(65536).decode(errors='replace'), flush=True)\n"
        "    except OSError:\n"
        "        pass\n"
        "    c.close()\n";

    QProcess m_process;
    QByteArray m_output;
};

// Runs as nobody: makes `path` a folder of nobody's, open to all.
bool makeStrangersFolder(const QString &path)
{
    const struct passwd *nobody = ::getpwnam("nobody");
    return QProcess::execute(QStringLiteral("setpriv"),
                             {QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                              QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                              QStringLiteral("mkdir"), QStringLiteral("-m"), QStringLiteral("777"), path})
           == 0;
}

// Sets environment variables for a scope and puts them back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char *, std::optional<QByteArray>>> values)
    {
        for (const auto &[name, value] : values) {
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// A folder of our own that others may enter (list, or reach a socket in) is
// never where the socket goes: not as the runtime folder, which is passed
// over for one of our own in the temporary folder, and not as that folder,
// which is refused.
TEST(SingleInstanceTest, AFolderOfOursThatOthersMayEnterIsNotUsed)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString runtime = shared.filePath(QStringLiteral("runtime"));
    const QString own = shared.filePath(QStringLiteral("solvane-%1").arg(::geteuid()));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ScopedEnvironment environment{{"XDG_RUNTIME_DIR", runtime.toLocal8Bit()}, {"TMPDIR", shared.path().toLocal8Bit()}};
    const auto setMode = [](const QString &path, mode_t mode) {
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };

    ASSERT_TRUE(setMode(runtime, 0700));
    EXPECT_EQ(SingleInstance::privateRuntimeFolder(), runtime);
    for (const mode_t open : {0755, 0711, 0701, 0750, 0710, 0770}) {
        SCOPED_TRACE(open);
        ASSERT_TRUE(setMode(runtime, open));
        QDir(own).removeRecursively();
        EXPECT_EQ(SingleInstance::privateRuntimeFolder(), own) << "a runtime folder others may enter is used";

        ASSERT_TRUE(setMode(own, open));
        EXPECT_EQ(SingleInstance::privateRuntimeFolder(), QString()) << "a folder of ours that others may enter is used";
        SingleInstance refused;
        EXPECT_EQ(refused.socketPath(), QString());
        EXPECT_FALSE(refused.listen());
    }
}

// Without a runtime folder, the socket is never one another user made in the
// shared temporary folder: the link goes to no one else, and the application
// does not take their socket for a running copy of itself.
TEST(SingleInstanceTest, AnotherUsersSocketOrFolderInTheSharedTemporaryFolderIsNeverTalkedTo)
{
    if (::geteuid() != 0 || !::getpwnam("nobody"))
        GTEST_SKIP() << "needs root, to make sockets and folders as the user nobody";
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0); // as /tmp is
    const QString own = QStringLiteral("solvane-%1").arg(::geteuid());
    const QUrl link("io.solvane.app://auth-callback?code=secret-code");
    ScopedEnvironment environment{{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", shared.path().toLocal8Bit()}};

    // Their socket where a runtime folder would be looked for, and where a
    // bare socket name lands; and the folder of another user's own name.
    const QString userName = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    ASSERT_TRUE(makeStrangersFolder(shared.filePath(QStringLiteral("runtime-") + userName)));
    StrangersSocket bare(shared.filePath(QStringLiteral("solvane.socket")));
    {
        SingleInstance first;
        EXPECT_EQ(first.socketPath(), shared.filePath(own + QStringLiteral("/solvane.socket")));
        EXPECT_FALSE(first.forward(link, 500)) << "handed to another user's socket";
        ASSERT_TRUE(first.listen()) << "another user's socket stops the application";
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(shared.filePath(own)).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    QDir(shared.filePath(own)).removeRecursively();

    // Their folder under our folder's name is refused, and so is their socket in it.
    ASSERT_TRUE(makeStrangersFolder(shared.filePath(own)));
    StrangersSocket planted(shared.filePath(own + QStringLiteral("/solvane.socket")));
    SingleInstance refused;
    EXPECT_EQ(refused.socketPath(), QString());
    EXPECT_FALSE(refused.forward(link, 500));
    EXPECT_FALSE(refused.listen());

    // Handed a path to their socket, a launch hands over nothing.
    SingleInstance named(shared.filePath(own + QStringLiteral("/solvane.socket")));
    EXPECT_FALSE(named.forward(link, 500));

    for (StrangersSocket *socket : {&bare, &planted})
        EXPECT_FALSE(socket->read().contains("secret-code")) << socket->read().toStdString();
}

} // namespace
