/*
 * Tests the typed key-value store in its file-backed and in-memory forms. Every value type is
 * written and read back with its type intact. Wrong types and missing keys read as the fallback,
 * and a corrupt file reads as empty. The settings file and its folder end up readable by the owner
 * only. The shared helpers writeEveryType and expectEveryType run the same checks against both
 * implementations.
 */
#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace solvane;

namespace {
// Writes one value of each supported type. These include binary data holding a NUL and a 0xff
// byte, and a dictionary mixing string, double and bool.
void writeEveryType(UserDefaults &d)
{
    d.setBool("b", true);
    d.setInteger("i", 9007199254740993LL);
    d.setDouble("d", 0.45);
    d.setString("s", QStringLiteral("héllo"));
    d.setData("data", QByteArray("\x00\x01\xff", 3));
    d.setDictionary("io.solvane.app.audio.duckedOutput",
                    {{"uid", "alsa_output.pci"}, {"original", 0.8}, {"ducked", 0.2}, {"flag", false}});
}

// The dictionary's entries must keep their Double and Bool types, including after the file-backed
// store is reopened.
void expectEveryType(const UserDefaults &d)
{
    EXPECT_EQ(d.optionalBool("b"), std::optional<bool>(true));
    EXPECT_EQ(d.integer("i"), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(d.doubleValue("d"), 0.45);
    EXPECT_EQ(d.string("s"), std::optional<QString>(QStringLiteral("héllo")));
    EXPECT_EQ(d.data("data"), std::optional<QByteArray>(QByteArray("\x00\x01\xff", 3)));
    const auto dict = d.dictionary("io.solvane.app.audio.duckedOutput");
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(dict->value("uid").toString(), "alsa_output.pci");
    EXPECT_EQ(dict->value("original").typeId(), QMetaType::Double);
    EXPECT_EQ(dict->value("flag").typeId(), QMetaType::Bool);
    EXPECT_FALSE(dict->value("flag").toBool());
}
} // namespace

TEST(UserDefaultsTest, ValuesKeepTheirTypesAcrossARestart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    {
        SettingsUserDefaults defaults(path);
        writeEveryType(defaults);
        expectEveryType(defaults);
        // sync writes the file before the object is destroyed. The reopened instance then sees
        // only what reached disk.
        defaults.sync();
    }
    SettingsUserDefaults reopened(path);
    expectEveryType(reopened);
}

TEST(UserDefaultsTest, InMemoryDefaultsBehaveTheSame)
{
    InMemoryUserDefaults defaults;
    writeEveryType(defaults);
    expectEveryType(defaults);
}

TEST(UserDefaultsTest, WrongTypesAndMissingKeysReadAsTheFallback)
{
    InMemoryUserDefaults d;
    // The string "true" is not coerced: optionalBool gives nullopt, and the typed getters return
    // their fallbacks (true, 7).
    d.setString("key", "true");
    EXPECT_EQ(d.optionalBool("key"), std::nullopt);
    EXPECT_TRUE(d.boolValue("key", true));
    EXPECT_EQ(d.integer("key", 7), 7);
    EXPECT_EQ(d.data("key"), std::nullopt);
    EXPECT_EQ(d.dictionary("missing"), std::nullopt);
    EXPECT_FALSE(d.boolValue("missing"));
    EXPECT_FALSE(d.contains("missing"));
}

TEST(UserDefaultsTest, RemoveAndKeys)
{
    QTemporaryDir dir;
    SettingsUserDefaults d(dir.filePath("defaults.json"));
    d.setBool("io.solvane.app.preferences.profile", true);
    d.setBool("fieldIconEnabled", true);
    d.remove("io.solvane.app.preferences.profile");
    EXPECT_EQ(d.keys(), QStringList{"fieldIconEnabled"});
    // Setting an invalid QVariant drops the key the way remove does.
    d.set("fieldIconEnabled", QVariant());
    EXPECT_TRUE(d.keys().isEmpty());
}

TEST(UserDefaultsTest, ACorruptFileReadsAsEmptyAndIsReplacedOnWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    {
        // The file holding "{ not json" loads as an empty store. The sync that follows replaces it
        // with readable content.
        SettingsUserDefaults d(path);
        EXPECT_TRUE(d.keys().isEmpty());
        d.setBool("x", true);
        d.sync();
    }
    SettingsUserDefaults reopened(path);
    EXPECT_TRUE(reopened.boolValue("x"));
}

namespace {
mode_t modeOf(const QString &path)
{
    struct stat info {};
    // The 07777 mask keeps only the permission bits, not the file type. A failed lstat yields
    // all-ones, which matches no expected mode. lstat reports a symlink itself rather than its
    // target.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}
} // namespace

// The settings name the account, the privacy level and the excluded
// applications: the file and Solvane's folder are the user's alone, also
// when an earlier version left them open to others, and stay so once the
// file has been rewritten. A folder the caller names is not Solvane's to
// change.
TEST(UserDefaultsTest, TheFileAndItsFolderAreTheUsersAlone)
{
    // standardLocation picks the default constructor, which must resolve to
    // solvane/io.solvane.app.json under XDG_CONFIG_HOME. earlierFolder and earlierFile preset
    // modes before opening, and folder is the folder mode expected afterwards.
    struct Case
    {
        const char *name;
        bool standardLocation;
        std::optional<mode_t> earlierFolder, earlierFile;
        mode_t folder;
    };
    // The file must always end at 0600. The folder becomes 0700 when it is the standard one or
    // newly made, but an existing folder named by the caller keeps 0755.
    const Case cases[] = {
        {"new, standard location", true, std::nullopt, std::nullopt, 0700},
        {"earlier, open to others", true, 0755, 0644, 0700},
        {"named file in a shared folder", false, 0755, 0644, 0755},
        {"named file in a new folder", false, std::nullopt, std::nullopt, 0700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("solvane"));
        const QString file = folder + QStringLiteral("/io.solvane.app.json");
        if (c.earlierFolder) {
            ASSERT_TRUE(QDir().mkdir(folder));
            ::chmod(QFile::encodeName(folder).constData(), *c.earlierFolder);
            QFile earlier(file);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("{}");
            earlier.close();
            ::chmod(QFile::encodeName(file).constData(), *c.earlierFile);
        }
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        // XDG_CONFIG_HOME points into the temporary directory so the standard location lands
        // there. It is restored before the mode checks.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        {
            auto defaults = c.standardLocation ? std::make_unique<SettingsUserDefaults>()
                                               : std::make_unique<SettingsUserDefaults>(file);
            EXPECT_EQ(defaults->fileName(), file);
            // This write makes the store create or rewrite the file.
            defaults->setBool(QStringLiteral("fieldIconEnabled"), true);
        }
        qputenv("XDG_CONFIG_HOME", savedConfig);
        EXPECT_EQ(modeOf(folder), c.folder);
        EXPECT_EQ(modeOf(file), mode_t(0600));
        // A fresh instance on the same path reads the value, so the write reached disk even though
        // the earlier instance was destroyed without a sync call.
        EXPECT_TRUE(SettingsUserDefaults(file).boolValue(QStringLiteral("fieldIconEnabled")));
    }
}
