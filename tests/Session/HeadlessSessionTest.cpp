// Proves the private desktop session the integration tests run in: a real
// X server with a window manager that reports the active window, and a
// Secret Service that stores and returns secrets.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <qt6keychain/keychain.h>

using namespace solvane;

namespace {
// Runs xprop on the root window and takes the text after the last '#', e.g. "0x1200007" from a
// reply ending "window id # 0x1200007"; an empty string when there is no '#'.
QString activeWindowId()
{
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    xprop.waitForFinished(5000);
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const int hash = out.lastIndexOf('#');
    return hash < 0 ? QString() : out.mid(hash + 1).trimmed();
}

struct KeychainReply
{
    QKeychain::Error error = QKeychain::NoError;
    QString text;
    QString errorString;
};

// Starts a keychain job and waits up to 10 s for its finished signal; the text is filled only for
// read jobs, the error for every job.
KeychainReply runJob(QKeychain::Job *job)
{
    KeychainReply reply;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, [&](QKeychain::Job *finished) {
        reply.error = finished->error();
        reply.errorString = finished->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            reply.text = read->textData();
        done = true;
    });
    job->start();
    test::waitUntil([&] { return done; }, 10000);
    return reply;
}
} // namespace

TEST(HeadlessSessionTest, ARealWindowBecomesTheActiveWindow)
{
    // Only the X11 platform has the _NET_ACTIVE_WINDOW property this test reads.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget window;
    window.setWindowTitle("session probe");
    window.resize(320, 200);
    window.show();
    window.activateWindow();
    // Lower-case hex without padding, the way xprop prints window ids, so the strings can be
    // compared directly.
    const QString expected = QStringLiteral("0x%1").arg(window.winId(), 0, 16);
    EXPECT_TRUE(test::waitUntil([&] { return activeWindowId() == expected; }, 5000))
        << "active window " << activeWindowId().toStdString() << ", expected " << expected.toStdString();
}

TEST(HeadlessSessionTest, SecretServiceStoresReadsAndDeletesAnItem)
{
    const QString service = QStringLiteral("io.solvane.tests");
    const QString account = QStringLiteral("session-probe");

    auto *write = new QKeychain::WritePasswordJob(service);
    write->setKey(account);
    write->setTextData(QStringLiteral("s3cr3t ünïcode"));
    ASSERT_EQ(runJob(write).error, QKeychain::NoError);

    auto *read = new QKeychain::ReadPasswordJob(service);
    read->setKey(account);
    const auto readReply = runJob(read);
    ASSERT_EQ(readReply.error, QKeychain::NoError) << readReply.errorString.toStdString();
    EXPECT_EQ(readReply.text, QStringLiteral("s3cr3t ünïcode"));

    auto *remove = new QKeychain::DeletePasswordJob(service);
    remove->setKey(account);
    EXPECT_EQ(runJob(remove).error, QKeychain::NoError);

    auto *readAgain = new QKeychain::ReadPasswordJob(service);
    readAgain->setKey(account);
    // After the delete, reading the same key must report EntryNotFound, not an empty secret.
    EXPECT_EQ(runJob(readAgain).error, QKeychain::EntryNotFound);
}
