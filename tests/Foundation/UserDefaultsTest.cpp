#include "Foundation/InMemoryUserDefaults.h"
#include "Foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace solvane;

namespace {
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
        SettingsUserDefaults d(path);
        EXPECT_TRUE(d.keys().isEmpty());
        d.setBool("x", true);
        d.sync();
    }
    SettingsUserDefaults reopened(path);
    EXPECT_TRUE(reopened.boolValue("x"));
}
