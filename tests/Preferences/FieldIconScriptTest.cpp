// scripts/field-icon against a settings file the application itself wrote.
#include "Foundation/UserDefaults.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/Preferences.h"
#include "Printers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// Outcome of one script run. exitCode stays -1 when the script did not finish within the wait,
// which fails every exit-code assertion below.
struct ScriptRun
{
    int exitCode = -1;
    QString output;
};

// Runs the script with the value and the settings file as its two arguments. Standard error is
// merged into the output so a failure shows in the assertion message. Waits at most 20 seconds.
ScriptRun fieldIcon(const QString &value, const QString &file)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/field-icon"), {value, file});
    if (!process.waitForFinished(20000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

TEST(FieldIconScriptTest, ChangesOnlyTheFieldIconKeysAndKeepsEveryOtherSetting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("io.solvane.app.json");
    const QString service = QStringLiteral("io.solvane.app");
    const QString account = QStringLiteral("openrouter-api-key");
    auto keychain = std::make_shared<FakeKeychain>();
    PrivacyPreferences privacy;
    privacy.excludedAppBundleIDs = {"org.keepassxc.KeePassXC"};
    {
        // The first store lives only in this block, and sync writes the file before the script
        // reads it.
        auto defaults = std::make_shared<SettingsUserDefaults>(file);
        Preferences store(defaults, KeychainStore(service, account, keychain));
        // The third field is the one the script flips, as the reread system record below shows
        // with {false, true, on}.
        store.setSystem(SystemPreferences{false, true, false});
        store.setPrivacy(privacy);
        defaults->setBool(QStringLiteral("someOtherSwitch"), true);
        defaults->sync();
    }

    // Runs "on" and then "off" against the same file. Each pass opens the file anew to see what
    // the script wrote.
    for (const auto &[value, on] : {std::pair{"on", true}, std::pair{"off", false}}) {
        const ScriptRun run = fieldIcon(QString::fromLatin1(value), file);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        auto defaults = std::make_shared<SettingsUserDefaults>(file);
        // The fallback is the opposite of the expected value, so a missing key fails the check.
        EXPECT_EQ(defaults->boolValue(QStringLiteral("fieldIconEnabled"), !on), on) << value;
        EXPECT_TRUE(defaults->boolValue(QStringLiteral("someOtherSwitch"), false)) << value;
        Preferences reread(defaults, KeychainStore(service, account, keychain));
        EXPECT_EQ(reread.system(), (SystemPreferences{false, true, on})) << value;
        EXPECT_EQ(reread.privacy(), privacy) << value;
    }

    // A file it cannot read is left as it is.
    const QString broken = dir.filePath("broken.json");
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Data that is not base64 leaves the system record unreadable.
    out.write(R"({"io.solvane.app.preferences.system": {"data": "not base64!"}})");
    out.close();
    // The script must exit with an error, and the file's bytes must match what was written.
    EXPECT_NE(fieldIcon(QStringLiteral("on"), broken).exitCode, 0);
    QFile in(broken);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray(R"({"io.solvane.app.preferences.system": {"data": "not base64!"}})"));
}
