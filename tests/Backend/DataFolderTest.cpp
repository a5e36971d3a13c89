// The data folder holds every account and the signing key: the backend runs
// only on a folder that is the user's alone.
#include "BackendTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

using namespace backendtest;

namespace {

// An account that is not the one running the tests.
constexpr uid_t kOtherUser = 65534;

mode_t entryMode(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

bool writeEntry(const QString &path, const QByteArray &content, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool giveToAnotherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

struct FolderStart {
    bool refused = false; // exited with a failure before listening
    QString log;
};

// Starts the backend on `folder`: refused when it exits with a failure
// instead of listening (a backend that starts is stopped again).
FolderStart startOn(const QString &folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(LocalBackend::executablePath(), {"--port", "0", "--data", folder});
    FolderStart run;
    if (!process.waitForStarted(10000))
        return run;
    QByteArray output;
    while (!output.contains("listening on") && process.waitForReadyRead(10000))
        output += process.readAll();
    if (output.contains("listening on")) {
        process.terminate();
        process.waitForFinished(5000);
    } else {
        process.waitForFinished(10000);
        output += process.readAll();
        run.refused = process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0;
    }
    run.log = QString::fromUtf8(output);
    return run;
}

} // namespace

TEST(BackendDataFolder, RefusedUnlessItAndEverythingInItAreTheUsersAlone)
{
    struct Case {
        const char *name;
        bool needsAnotherUser;
        // Prepares the folder; false when it could not.
        std::function<bool(const QString &folder)> prepare;
        const char *why;
        const char *culprit; // what the message names, besides the folder
    };
    const std::vector<Case> cases = {
        {"the folder belongs to another user", true, [](const QString &f) { return giveToAnotherUser(f); },
         "belongs to another user", ""},
        {"others can write the folder", false,
         [](const QString &f) { return ::chmod(QFile::encodeName(f).constData(), 0777) == 0; },
         "can be written by other users (mode 0777)", ""},
        {"its group can write the folder", false,
         [](const QString &f) { return ::chmod(QFile::encodeName(f).constData(), 0770) == 0; },
         "can be written by other users (mode 0770)", ""},
        {"the database belongs to another user", true,
         [](const QString &f) {
             return writeEntry(f + "/backend.sqlite3", {}, 0600) && giveToAnotherUser(f + "/backend.sqlite3");
         },
         "belongs to another user", "backend.sqlite3 in it"},
        {"others can write a key", false,
         [](const QString &f) { return writeEntry(f + "/jwt-secret", QByteArray(64, 'k'), 0622); },
         "can be written by other users (mode 0622)", "jwt-secret in it"},
        {"a folder inside that its group can write", false,
         [](const QString &f) {
             return QDir(f).mkdir("old") && ::chmod(QFile::encodeName(f + "/old").constData(), 0770) == 0;
         },
         "can be written by other users", "old in it"},
        {"a link to another user's file", true,
         [](const QString &f) {
             const QString target = f + "/../planted";
             return writeEntry(target, {}, 0600) && giveToAnotherUser(target)
                 && QFile::link(target, f + "/backend.sqlite3");
         },
         "links to a file that belongs to another user", "backend.sqlite3 in it"},
    };
    const bool mayChown = ::geteuid() == 0;
    for (const auto &c : cases) {
        if (c.needsAnotherUser && !mayChown)
            continue; // only root can hand a file to another user
        QTemporaryDir parent;
        ASSERT_TRUE(parent.isValid());
        const QString folder = parent.filePath("data");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_TRUE(c.prepare(folder)) << c.name;
        const mode_t modeBefore = entryMode(folder);

        const FolderStart run = startOn(folder);
        EXPECT_TRUE(run.refused) << c.name << "\n" << run.log.toStdString();
        EXPECT_TRUE(run.log.contains("refusing the data folder " + folder + ":")) << c.name << "\n"
                                                                                   << run.log.toStdString();
        EXPECT_TRUE(run.log.contains(QString::fromUtf8(c.why))) << c.name << "\n" << run.log.toStdString();
        EXPECT_TRUE(run.log.contains(QString::fromUtf8(c.culprit) + " " + QString::fromUtf8(c.why)))
            << c.name << "\n" << run.log.toStdString();
        // Nothing was written or changed in it.
        EXPECT_EQ(entryMode(folder), modeBefore) << c.name;
        EXPECT_FALSE(QFile::exists(folder + "/admin-key")) << c.name;
        EXPECT_FALSE(QFile::exists(folder + "/config.json")) << c.name;
    }
    if (!mayChown)
        GTEST_SKIP() << "the cases of another user's files need root";
}

// Another user who may write a folder above the data folder could rename it
// away and put a folder of theirs in its place while the backend starts (it
// would then run on their keys and their database): such a folder is
// refused, and so is a data folder named through a link. A folder above it
// that others may write but that keeps them to their own entries (the sticky
// bit, as /tmp does) is fine.
TEST(BackendDataFolder, RefusedWhenAnotherUserCouldSwapIt)
{
    struct Case {
        const char *name;
        bool needsAnotherUser;
        // Prepares the parent of the data folder; false when it could not.
        std::function<bool(const QString &parent)> prepare;
        const char *why; // empty: the backend starts
    };
    const auto mode = [](mode_t m) {
        return [m](const QString &p) { return ::chmod(QFile::encodeName(p).constData(), m) == 0; };
    };
    const std::vector<Case> cases = {
        {"others can write the folder above", false, mode(0777),
         "can be written by other users without the sticky bit (mode 0777)"},
        {"its group can write the folder above", false, mode(0770),
         "can be written by other users without the sticky bit (mode 0770)"},
        {"the folder above belongs to another user", true, [](const QString &p) { return giveToAnotherUser(p); },
         "belongs to another user (uid 65534)"},
        {"others may only add their own entries above", false, mode(01777), ""},
    };
    const bool mayChown = ::geteuid() == 0;
    for (const auto &c : cases) {
        if (c.needsAnotherUser && !mayChown)
            continue; // only root can hand a folder to another user
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString parent = top.filePath("shared");
        const QString folder = parent + "/data";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_TRUE(c.prepare(parent)) << c.name;

        const FolderStart run = startOn(folder);
        if (!*c.why) {
            EXPECT_FALSE(run.refused) << c.name << "\n" << run.log.toStdString();
            EXPECT_TRUE(QFile::exists(folder + "/admin-key")) << c.name;
            continue;
        }
        EXPECT_TRUE(run.refused) << c.name << "\n" << run.log.toStdString();
        EXPECT_TRUE(run.log.contains("refusing the data folder " + folder + ": the folder above it, " + parent + ", "
                                     + QString::fromUtf8(c.why)))
            << c.name << "\n" << run.log.toStdString();
        EXPECT_FALSE(QFile::exists(folder + "/admin-key")) << c.name;
        EXPECT_FALSE(QFile::exists(folder + "/jwt-secret")) << c.name;
    }

    // A data folder named through a link: refused, whoever owns the link.
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    ASSERT_TRUE(QDir().mkpath(top.filePath("real")));
    ASSERT_EQ(::chmod(QFile::encodeName(top.filePath("real")).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(top.filePath("real"), top.filePath("link")));
    const FolderStart linked = startOn(top.filePath("link"));
    EXPECT_TRUE(linked.refused) << linked.log.toStdString();
    EXPECT_TRUE(linked.log.contains("refusing the data folder " + top.filePath("link") + ": it is a link"))
        << linked.log.toStdString();
    EXPECT_FALSE(QFile::exists(top.filePath("real/admin-key")));

    if (!mayChown)
        GTEST_SKIP() << "the case of another user's folder needs root";
}

// Asked to end by a signal, the backend shuts down in order and then ends by
// that same signal, so what started it can tell it was ended from outside;
// its data folder serves the next start as before.
TEST(BackendDataFolder, AskedToEndByASignalItEndsByThatSignalAndKeepsItsData)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString folder = top.filePath("data");
    for (const int number : {SIGTERM, SIGINT}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(LocalBackend::executablePath(), {"--port", "0", "--data", folder});
        ASSERT_TRUE(process.waitForStarted(10000));
        QByteArray output;
        while (!output.contains("listening on") && process.waitForReadyRead(10000))
            output += process.readAll();
        ASSERT_TRUE(output.contains("listening on")) << output.toStdString();
        QFile key(folder + "/admin-key");
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        const QByteArray adminKey = key.readAll();
        key.close();

        ASSERT_EQ(::kill(pid_t(process.processId()), number), 0);
        ASSERT_TRUE(process.waitForFinished(10000)) << "signal " << number;
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "signal " << number;
        EXPECT_EQ(process.exitCode(), number) << "signal " << number;

        const FolderStart again = startOn(folder);
        EXPECT_FALSE(again.refused) << again.log.toStdString();
        EXPECT_TRUE(again.log.contains("listening on")) << again.log.toStdString();
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        EXPECT_EQ(key.readAll(), adminKey) << "signal " << number;
    }
}
