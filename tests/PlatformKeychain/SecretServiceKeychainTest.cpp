// The keychain against a real Secret Service (the headless session's
// unlocked gnome-keyring), and against session buses that have none.
#include "Platform/Keychain/SecretServiceKeychain.h"
#include "Preferences/KeychainStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <qt6keychain/keychain.h>

using namespace solvane;

namespace solvane {
// Google Test finds this overload by argument-dependent lookup in KeychainError's namespace, so a
// failed EXPECT_EQ on a KeychainError prints its debugDescription instead of raw object bytes.
inline void PrintTo(const KeychainError &error, std::ostream *os)
{
    *os << error.debugDescription().toStdString();
}
} // namespace solvane

namespace {

// Every test here stores under this one service, and itemCount searches for it as the server
// attribute, so the two must agree.
const QString service = QStringLiteral("io.solvane.tests");
// A non-empty value in the environment makes this process register the child test below; the
// parent sets it to the bus address the child is started on.
const char *childVariable = "SOLVANE_KEYCHAIN_CHILD_BUS";

QString freshAccount()
{
    // A new UUID per call gives each test its own account, so items left by another test or an
    // earlier run on the shared keyring never match.
    return QStringLiteral("account-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Items the Secret Service holds for a service and account, found through
// its own search call rather than through the code under test.
int itemCount(const QString &account)
{
    // The attribute map has to be registered as a D-Bus type before it is wrapped in a QVariant
    // and appended to the call, or it could not be sent as a string-to-string dictionary.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                      QStringLiteral("/org/freedesktop/secrets"),
                                                      QStringLiteral("org.freedesktop.Secret.Service"),
                                                      QStringLiteral("SearchItems"));
    // The search matches items whose server and user attributes equal the service and account, so
    // the count is right only while stored items carry those attribute names.
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // SearchItems answers with two lists of item paths; an error reply or any other shape gives
    // -1, which matches no count a test expects.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    // Locked items count as well, so an item that exists but is locked still makes an overwrite
    // show 2 instead of 1.
    return int(unlocked.size() + locked.size());
}

// Stores raw bytes as another program could, bypassing our text-only writes.
bool writeBinaryItem(const QString &account, const QByteArray &bytes)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    // With the fallback off, the bytes reach the Secret Service or the job fails; they cannot
    // succeed by landing somewhere else.
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(bytes);
    bool done = false;
    bool ok = false;
    // The lambda writes the locals by reference; on a 10 s timeout done stays false and the
    // function reports failure.
    QObject::connect(job, &QKeychain::Job::finished, [&](QKeychain::Job *finished) {
        ok = finished->error() == QKeychain::NoError;
        done = true;
    });
    job->start();
    test::waitUntil([&] { return done; }, 10000);
    return ok;
}

} // namespace

TEST(SecretServiceKeychainTest, WritesReadsOverwritesAndDeletesOneItem)
{
    // The remaining tests in this process rely on a reachable service; this is the one that checks
    // it.
    ASSERT_TRUE(SecretServiceKeychain::secretServiceAvailable());
    SecretServiceKeychain keychain;
    const QString account = freshAccount();

    // An account that was never written reads as an empty optional, not as an error.
    EXPECT_EQ(test::await(keychain.read(service, account)).value(), std::nullopt);

    ASSERT_TRUE(test::await(keychain.write(service, account, QStringLiteral("sk-first ünïcode ✓"))).ok());
    // The write takes text but a read returns bytes, so the expected value is the UTF-8 encoding
    // of the same string.
    EXPECT_EQ(test::await(keychain.read(service, account)).value(), QStringLiteral("sk-first ünïcode ✓").toUtf8());

    ASSERT_TRUE(test::await(keychain.write(service, account, QStringLiteral("sk-second"))).ok());
    EXPECT_EQ(test::await(keychain.read(service, account)).value(), QByteArray("sk-second"));
    // itemCount asks D-Bus directly, so a second write that added an item instead of replacing it
    // would show 2 here.
    EXPECT_EQ(itemCount(account), 1) << "an overwrite replaces the item";

    ASSERT_TRUE(test::await(keychain.remove(service, account)).ok());
    EXPECT_EQ(test::await(keychain.read(service, account)).value(), std::nullopt);
    EXPECT_EQ(itemCount(account), 0);
    EXPECT_TRUE(test::await(keychain.remove(service, account)).ok()) << "a missing item deletes without error";
}

TEST(SecretServiceKeychainTest, ItemsAreSeparatePerAccountAndOperationsKeepTheirOrder)
{
    SecretServiceKeychain keychain;
    const QString first = freshAccount();
    const QString second = freshAccount();

    // Started back to back without awaiting in between: they must land in call order.
    auto writeA = keychain.write(service, first, QStringLiteral("a1"));
    // Two accounts are interleaved, so a queue kept per account instead of one queue for all calls
    // would still let readB overtake removeB.
    auto writeB = keychain.write(service, second, QStringLiteral("b"));
    auto writeA2 = keychain.write(service, first, QStringLiteral("a2"));
    auto removeB = keychain.remove(service, second);
    auto readA = keychain.read(service, first);
    auto readB = keychain.read(service, second);
    EXPECT_TRUE(test::await(std::move(writeA)).ok());
    EXPECT_TRUE(test::await(std::move(writeB)).ok());
    EXPECT_TRUE(test::await(std::move(writeA2)).ok());
    EXPECT_TRUE(test::await(std::move(removeB)).ok());
    // readA was issued after writeA2 and readB after removeB; these two values hold only if every
    // call ran in the order it was made.
    EXPECT_EQ(test::await(std::move(readA)).value(), QByteArray("a2"));
    EXPECT_EQ(test::await(std::move(readB)).value(), std::nullopt);

    // Only the first account is left holding an item, so only it needs removing.
    EXPECT_TRUE(test::await(keychain.remove(service, first)).ok());
}

TEST(SecretServiceKeychainTest, TheStoreRejectsAnItemThatIsNotText)
{
    const QString account = freshAccount();
    // The item is written through QtKeychain itself, not through the keychain under test, whose
    // writes take only text.
    ASSERT_TRUE(writeBinaryItem(account, QByteArray("\xff\x00\xfe", 3)));
    const KeychainStore store(service, account, std::make_shared<SecretServiceKeychain>());

    // The bytes are held but cannot be turned into text, so the read reports a conversion failure
    // instead of returning them.
    EXPECT_EQ(test::await(store.read()).error(), KeychainError::dataConversionFailed());
    // A non-text item does not block replacing it: the next write succeeds and a read then returns
    // the new text.
    ASSERT_TRUE(test::await(store.write(QStringLiteral("text again"))).ok());
    EXPECT_EQ(test::await(store.read()).value(), QStringLiteral("text again"));
    EXPECT_TRUE(test::await(store.remove()).ok());
}

// Runs this executable again with session buses that have no Secret Service
// and cannot start one (no bus at all, and a bus without activatable
// services); the child's half is the test below.
TEST(SecretServiceKeychainTest, NoSecretServiceIsReportedAsSuch)
{
    // One directory holds the bus config, its socket and the children's HOME; QTemporaryDir
    // removes it when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The config lists no service directories, so nothing can be activated on this bus, a Secret
    // Service included.
    config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + dir.filePath("bus").toUtf8() + R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    config.close();
    QProcess bus;
    bus.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as this QProcess so terminate stops it, and --print-address=1
    // writes its address to standard output.
    bus.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    bus.start();
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }, 5000));
    // The first line the daemon prints is its address, and only that line is read.
    const QString emptyBus = QString::fromUtf8(bus.readLine()).trimmed();

    // The second address names a socket path nothing listens on, so the child finds no bus at all.
    const QString busAddresses[] = {emptyBus, QStringLiteral("unix:path=") + dir.filePath("no-bus-here")};
    for (const QString &address : busAddresses) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), address);
        // QDBusConnection::sessionBus in the child connects to this address instead of the real
        // session bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        // Where a plain-text fallback would put the secret.
        environment.insert(QStringLiteral("HOME"), dir.filePath("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("home/.config"));
        child.setProcessEnvironment(environment);
        // Merging the channels puts the child's error output into the same text as Google Test's
        // report.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=KeychainWithoutSecretServiceChild.*")});
        ASSERT_TRUE(child.waitForFinished(30000)) << address.toStdString();
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << address.toStdString() << "\n" << output.toStdString();
        // A filter that matched nothing would still exit with 0, so the output must show one
        // passing test and no skip.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
    }

    bus.terminate();
    bus.waitForFinished(5000);
}

namespace {

// The child half of NoSecretServiceIsReportedAsSuch. It is registered only in
// the child process that test starts, so test discovery never lists it.
class KeychainWithoutSecretServiceChild : public testing::Test
{
    void TestBody() override;
};

// The initializer runs before main, so the test is registered by the time Google Test applies the
// filter.
const bool childRegistered = !qEnvironmentVariableIsEmpty(childVariable)
    && testing::RegisterTest("KeychainWithoutSecretServiceChild",
                             "EveryOperationFailsWithNoSecretServiceAndNothingIsWrittenToFiles", nullptr, nullptr,
                             __FILE__, __LINE__, []() -> testing::Test * { return new KeychainWithoutSecretServiceChild; });

} // namespace

void KeychainWithoutSecretServiceChild::TestBody()
{
    EXPECT_FALSE(SecretServiceKeychain::secretServiceAvailable());
    SecretServiceKeychain keychain;
    const QString account = freshAccount();
    const QString secret = QStringLiteral("sk-must-not-land-in-a-file");
    EXPECT_EQ(test::await(keychain.write(service, account, secret)).error(), KeychainError::noSecretService());
    EXPECT_EQ(test::await(keychain.read(service, account)).error(), KeychainError::noSecretService());
    EXPECT_EQ(test::await(keychain.remove(service, account)).error(), KeychainError::noSecretService());

    // XDG_CONFIG_HOME lies inside HOME, so its files are read twice; a root that does not exist
    // yields no files.
    for (const QString &root : {qEnvironmentVariable("HOME"), qEnvironmentVariable("XDG_CONFIG_HOME")}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file that cannot be opened fails the test instead of being skipped unchecked.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
        }
    }
}
