// Installed applications from desktop entries in temporary data folders:
// names, refused files, files that are only read, and an application
// installed while the program runs.
#include "Settings/DesktopApplicationDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "TestSupport.h"

using namespace solvane;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray entry(const QByteArray &nameLines, const QByteArray &exec = "true")
{
    return "[Desktop Entry]\nType=Application\n" + nameLines + "Exec=" + exec + "\n";
}

// Points the XDG data variables at temporary folders for one test.
class DataFolders : public ::testing::Test
{
protected:
    DataFolders()
        : m_oldHome(qgetenv("XDG_DATA_HOME")), m_oldDirs(qgetenv("XDG_DATA_DIRS")), m_oldLocale(qgetenv("LC_ALL"))
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qputenv("XDG_DATA_DIRS", system.path().toUtf8());
        qputenv("LC_ALL", "de_AT.UTF-8");
    }
    ~DataFolders() override
    {
        qputenv("XDG_DATA_HOME", m_oldHome);
        qputenv("XDG_DATA_DIRS", m_oldDirs);
        if (m_oldLocale.isNull())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", m_oldLocale);
    }

    QString app(const QString &file) const { return system.filePath("applications/" + file); }

    QTemporaryDir home;
    QTemporaryDir system;
    DesktopApplicationDirectory directory;

private:
    QByteArray m_oldHome;
    QByteArray m_oldDirs;
    QByteArray m_oldLocale;
};

TEST_F(DataFolders, NamesComeFromEntriesAndUnknownIdsShowThemselves)
{
    writeFile(app("org.example.Notes.desktop"), entry("Name=Notes\n"));
    writeFile(app("org.example.Clock.desktop"), entry("Name=Clock\nName[de]=Uhr\n"));
    writeFile(app("org.example.Nameless.desktop"), entry(""));
    writeFile(app("vendor/tool.desktop"), entry("Name=Vendor Tool\n"));
    writeFile(app("org.example.Hidden.desktop"), entry("Name=Hidden\nNoDisplay=true\n"));

    EXPECT_EQ(directory.displayName("org.example.Notes"), "org.example.Notes") << "nothing read yet";
    const auto apps = test::await(directory.applications());
    QStringList listed;
    for (const auto &a : apps)
        listed << a.id + '=' + a.name;
    // By name, as the list shows them.
    EXPECT_EQ(listed, (QStringList{"org.example.Notes=Notes", "org.example.Nameless=org.example.Nameless",
                                   "org.example.Clock=Uhr", "vendor-tool=Vendor Tool"}));
    EXPECT_EQ(directory.displayName("org.example.Notes"), "Notes");
    EXPECT_EQ(directory.displayName("org.example.Clock"), "Uhr") << "the name in the user's language";
    EXPECT_EQ(directory.displayName("org.example.Nameless"), "org.example.Nameless");
    EXPECT_EQ(directory.displayName("org.gone.App"), "org.gone.App");
}

TEST_F(DataFolders, OversizedFilesAndLinksToDevicesAreRefused)
{
    writeFile(app("big.desktop"), entry("Name=Big\n") + QByteArray(1024 * 1024, '#'));
    ASSERT_TRUE(QFile::link("/dev/zero", app("zero.desktop")));
    writeFile(app("small.desktop"), entry("Name=Small\n"));

    const auto apps = test::await(directory.applications());
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].id, "small");
    EXPECT_FALSE(test::await(directory.readEntryFile(app("big.desktop"))));
    EXPECT_FALSE(test::await(directory.readEntryFile(app("zero.desktop"))));
    EXPECT_FALSE(test::await(directory.readEntryFile(home.filePath("missing.desktop"))));
}

TEST_F(DataFolders, AChosenFileIsReadAsDataOnly)
{
    const QString marker = home.filePath("ran");
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath("my-tool.desktop");
    writeFile(chosen, entry("Name=My Tool\nName[de]=Mein Werkzeug\n", "sh -c 'touch " + marker.toUtf8() + "'"));
    writeFile(app("sub/inside.desktop"), entry("Name=Inside\n"));

    const auto outside = test::await(directory.readEntryFile(chosen));
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->id, "my-tool") << "outside the folders the id is the file name";
    EXPECT_EQ(outside->name, "Mein Werkzeug");
    const auto inside = test::await(directory.readEntryFile(app("sub/inside.desktop")));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->id, "sub-inside");
    EXPECT_FALSE(QFile::exists(marker)) << "nothing of the entry was run";

    writeFile(elsewhere.filePath("notes.txt"), entry("Name=Text\n"));
    EXPECT_FALSE(test::await(directory.readEntryFile(elsewhere.filePath("notes.txt"))));
}

TEST_F(DataFolders, AnApplicationInstalledLaterIsListed)
{
    writeFile(app("first.desktop"), entry("Name=First\n"));
    EXPECT_EQ(test::await(directory.applications()).size(), 1);
    // The user's own folder appears only now.
    writeFile(home.filePath("applications/later.desktop"), entry("Name=Later\n"));
    const auto apps = test::await(directory.applications());
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(directory.displayName("later"), "Later");
}

} // namespace
