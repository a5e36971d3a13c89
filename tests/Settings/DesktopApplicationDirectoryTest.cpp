// Installed applications from desktop entries in temporary data folders:
// names, refused files, files that are only read, an application installed
// while the program runs, and their icons in the picker.
#include "Settings/ApplicationListModel.h"
#include "Settings/ApplicationPickerDialog.h"
#include "Settings/DesktopApplicationDirectory.h"
#include "Settings/IconThemeLookup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QListView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "QtPrinters.h"
#include "TestSupport.h"

using namespace solvane;

namespace {

// Creates any missing parent folders first, so tests can write to nested paths such as
// applications/sub/inside.desktop without setup. A failed open stops this helper through
// ASSERT_TRUE and marks the test failed, but the caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Creates a named pipe that only the owner may read or write. A failure names the path in the
// message.
void makeFifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// Encodes a square of one solid colour as PNG bytes, so each icon source in the picker test can be
// told apart by the colour at its centre. The default 48 matches the 48x48 theme folder.
QByteArray png(QColor colour, int size = 48)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The colour in the middle of what a list row shows as its icon.
QColor shownColour(const QVariant &decoration)
{
    // Asks for a 24x24 pixmap and samples its centre. A null image gives an invalid QColor, which
    // compares unequal to every expected colour, so a row with no icon fails the colour checks.
    const QImage image = decoration.value<QIcon>().pixmap(24, 24).toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Watches FIFOs for a reader: whoever opens one for reading is let go at
// once (its writing end is opened and closed, which gives the reader an end
// of file), and the watch remembers it. A reader that blocks on a FIFO is
// what freezes a program that reads icons.
class FifoWatch
{
public:
    // The paths are converted to encoded std::string before the thread starts, and the thread only
    // reads m_paths afterwards.
    explicit FifoWatch(const QStringList &paths)
    {
        for (const QString &path : paths)
            m_paths.push_back(QFile::encodeName(path).toStdString());
        m_thread = std::thread([this] {
            while (!m_stop) {
                for (const std::string &path : m_paths) {
                    // With O_NONBLOCK, opening a FIFO for writing succeeds only while something
                    // holds it open for reading, so success proves a reader. Closing at once gives
                    // that reader end of file instead of leaving it blocked. O_CLOEXEC keeps the
                    // descriptor out of any child process.
                    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        m_opened = true;
                        ::close(fd);
                    }
                }
                // A reader that blocks in open waits here until the next pass, which comes after
                // about 5 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Sets the stop flag before joining, so the thread finishes its current pass and sleep and
    // then leaves the loop. Destruction can therefore wait up to one pass.
    ~FifoWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    // Reports whether any watched FIFO had a reader at any time since construction. The flag is
    // never reset.
    bool opened() const { return m_opened; }

private:
    std::vector<std::string> m_paths;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

// Sets the folders icon themes are looked up in for one test.
class ThemeFolders
{
public:
    // Saves the current search paths and the destructor puts them back, so later tests see the
    // paths as they were before this one.
    explicit ThemeFolders(const QStringList &dirs) : m_old(QIcon::themeSearchPaths()) { QIcon::setThemeSearchPaths(dirs); }
    ~ThemeFolders() { QIcon::setThemeSearchPaths(m_old); }

private:
    QStringList m_old;
};

// Describes a theme with two fixed-size folders (16 and 48) and one scalable folder that covers 8
// to 512 around a nominal 128. The picker test puts it in the user's data folder, and the lookup
// test puts it under its own root.
const QByteArray hicolorIndex = "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,scalable/apps\n\n"
                                "[16x16/apps]\nSize=16\nType=Fixed\n\n"
                                "[48x48/apps]\nSize=48\nType=Fixed\n\n"
                                "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n";

// Builds a minimal application entry. Each line in nameLines must end in a newline. An empty
// nameLines gives an entry with no Name, which the tests use for the fallback to the id. exec
// defaults to the command true.
QByteArray entry(const QByteArray &nameLines, const QByteArray &exec = "true")
{
    return "[Desktop Entry]\nType=Application\n" + nameLines + "Exec=" + exec + "\n";
}

// Points the XDG data variables at temporary folders for one test.
class DataFolders : public ::testing::Test
{
protected:
    // Each test gets fresh home and system temporary folders, so only entries the test writes are
    // found. LC_ALL is fixed to de_AT, and the Clock entry's Name[de] is expected to be chosen
    // under it. home, system and directory are all built before this body runs, so the variables
    // are set only after directory exists.
    DataFolders()
        : m_oldHome(qgetenv("XDG_DATA_HOME")), m_oldDirs(qgetenv("XDG_DATA_DIRS")), m_oldLocale(qgetenv("LC_ALL"))
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qputenv("XDG_DATA_DIRS", system.path().toUtf8());
        qputenv("LC_ALL", "de_AT.UTF-8");
    }
    // qgetenv returns a null QByteArray for a variable that was not set, so LC_ALL is unset again
    // in that case rather than set to an empty value.
    ~DataFolders() override
    {
        qputenv("XDG_DATA_HOME", m_oldHome);
        qputenv("XDG_DATA_DIRS", m_oldDirs);
        if (m_oldLocale.isNull())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", m_oldLocale);
    }

    // Points into the system data folder's applications directory. A subfolder in the file name
    // becomes part of the id joined by '-', for example vendor/tool.desktop gives vendor-tool.
    QString app(const QString &file) const { return system.filePath("applications/" + file); }

    QTemporaryDir home;
    QTemporaryDir system;
    // Shared by most tests. Tests that need their own ids left out, or a picker, build a separate
    // instance.
    DesktopApplicationDirectory directory;
    // The icon themes in the user's data folder.
    QString icons() const { return home.filePath("icons"); }

private:
    QByteArray m_oldHome;
    QByteArray m_oldDirs;
    QByteArray m_oldLocale;
};

// The Nameless entry has no Name and shows its id. The Hidden entry has NoDisplay=true and is
// expected to be left out of the list.
TEST_F(DataFolders, NamesComeFromEntriesAndUnknownIdsShowThemselves)
{
    writeFile(app("org.example.Notes.desktop"), entry("Name=Notes\n"));
    writeFile(app("org.example.Clock.desktop"), entry("Name=Clock\nName[de]=Uhr\n"));
    writeFile(app("org.example.Nameless.desktop"), entry(""));
    writeFile(app("vendor/tool.desktop"), entry("Name=Vendor Tool\n"));
    writeFile(app("org.example.Hidden.desktop"), entry("Name=Hidden\nNoDisplay=true\n"));

    // Before applications() has delivered anything, displayName falls back to the id it was given.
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
    // An id that matches no entry returns itself.
    EXPECT_EQ(directory.displayName("org.gone.App"), "org.gone.App");
}

// The 1 MiB of padding makes big.desktop too large to read, and the /dev/zero link would never
// end. Only small.desktop is expected to be listed.
TEST_F(DataFolders, OversizedFilesAndLinksToDevicesAreRefused)
{
    writeFile(app("big.desktop"), entry("Name=Big\n") + QByteArray(1024 * 1024, '#'));
    ASSERT_TRUE(QFile::link("/dev/zero", app("zero.desktop")));
    writeFile(app("small.desktop"), entry("Name=Small\n"));

    const auto apps = test::await(directory.applications());
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].id, "small");
    // readEntryFile gives an empty result for a refused file and for a file that does not exist.
    EXPECT_FALSE(test::await(directory.readEntryFile(app("big.desktop"))));
    EXPECT_FALSE(test::await(directory.readEntryFile(app("zero.desktop"))));
    EXPECT_FALSE(test::await(directory.readEntryFile(home.filePath("missing.desktop"))));
}

// The Exec line would create the marker file if it were run. The missing marker at the end shows
// that the entry was only parsed.
TEST_F(DataFolders, AChosenFileIsReadAsDataOnly)
{
    const QString marker = home.filePath("ran");
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath("my-tool.desktop");
    writeFile(chosen, entry("Name=My Tool\nName[de]=Mein Werkzeug\n", "sh -c 'touch " + marker.toUtf8() + "'"));
    // The entry in a subfolder of applications gets the folder in its id (sub-inside). The chosen
    // file outside the data folders gets its base name (my-tool).
    writeFile(app("sub/inside.desktop"), entry("Name=Inside\n"));

    const auto outside = test::await(directory.readEntryFile(chosen));
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->id, "my-tool") << "outside the folders the id is the file name";
    EXPECT_EQ(outside->name, "Mein Werkzeug");
    const auto inside = test::await(directory.readEntryFile(app("sub/inside.desktop")));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->id, "sub-inside");
    EXPECT_FALSE(QFile::exists(marker)) << "nothing of the entry was run";

    // The content is a valid entry, but the .txt suffix alone is expected to make readEntryFile
    // refuse it.
    writeFile(elsewhere.filePath("notes.txt"), entry("Name=Text\n"));
    EXPECT_FALSE(test::await(directory.readEntryFile(elsewhere.filePath("notes.txt"))));
}

// The directory under test is given its own id and the path of the link on PATH. Entries are
// expected to be dropped when they match that id, when their Exec resolves through PATH to the
// link, or when their Exec names the link's target directly. The other program with the same file
// name stays in the list.
TEST_F(DataFolders, ThisApplicationIsLeftOutByItsIdOrItsExecutable)
{
    // This executable, reached through a link on PATH; and a program of the
    // same name elsewhere, which is not this one.
    QTemporaryDir bin;
    QTemporaryDir other;
    const QString executable = bin.filePath("solvane-1.0");
    writeFile(executable, "#!/bin/sh\n");
    // The file is made executable so that it counts as a program when its name is looked up on
    // PATH.
    ASSERT_TRUE(QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::link(executable, bin.filePath("solvane")));
    writeFile(other.filePath("solvane"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(other.filePath("solvane"), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    // bin is put in front of PATH, so a bare "solvane" in Exec resolves to the link before any
    // other file with that name.
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

    // This Exec names a path that does not exist, so this entry can only be left out by its id.
    writeFile(app("io.solvane.app.desktop"), entry("Name=Solvane\n", "/nowhere/solvane %u"));
    writeFile(app("solvane-dev.desktop"), entry("Name=Solvane (dev)\n", "solvane --dev"));
    writeFile(app("solvane-build.desktop"), entry("Name=Solvane (build)\n", executable.toUtf8()));
    writeFile(app("not-solvane.desktop"), entry("Name=Another Solvane\n", other.filePath("solvane").toUtf8()));
    writeFile(app("org.example.Notes.desktop"), entry("Name=Notes\n"));

    DesktopApplicationDirectory own({QStringLiteral("io.solvane.app"), bin.filePath("solvane")});
    const auto apps = test::await(own.applications());
    // PATH is restored right after the listing is awaited, so the remaining checks run with the
    // usual PATH.
    qputenv("PATH", oldPath);
    QStringList listed;
    for (const auto &a : apps)
        listed << a.id;
    // The two kept entries are ordered by shown name: "Another …" comes before "Notes".
    EXPECT_EQ(listed, (QStringList{"not-solvane", "org.example.Notes"}));
}

// The second call to applications() must see a folder that did not exist at the first call.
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

TEST_F(DataFolders, PickerIconsComeFromRegularFilesAndNeverBlockTheWindow)
{
    // Entries whose icons are FIFOs, by path and by theme name (a FIFO is
    // also planted as an entry), next to icons that load.
    const QString fifoByPath = home.filePath("planted/icon.png");
    const QString fifoInTheme = icons() + "/hicolor/48x48/apps/planted.png";
    makeFifo(fifoByPath);
    makeFifo(fifoInTheme);
    makeFifo(app("fifo.desktop"));
    writeFile(icons() + "/hicolor/index.theme", hicolorIndex);
    writeFile(icons() + "/hicolor/48x48/apps/themed.png", png(Qt::blue));
    writeFile(icons() + "/hicolor/48x48/apps/application-x-executable.png", png(Qt::gray));
    // The picture is 256 pixels wide, larger than the 24x24 that shownColour asks for, so D Own is
    // also expected to be scaled down.
    writeFile(home.filePath("pictures/own.png"), png(Qt::green, 256));
    // The file holds a valid PNG followed by 2 MiB of zeros. The expected gray for E Huge shows
    // that a file this large is not used as its icon.
    writeFile(home.filePath("pictures/huge.png"), png(Qt::red) + QByteArray(2 * 1024 * 1024, '\0'));
    writeFile(app("a-by-path.desktop"), entry("Name=A By Path\nIcon=" + fifoByPath.toUtf8() + "\n"));
    writeFile(app("b-by-theme.desktop"), entry("Name=B By Theme\nIcon=planted\n"));
    writeFile(app("c-themed.desktop"), entry("Name=C Themed\nIcon=themed\n"));
    writeFile(app("d-own.desktop"), entry("Name=D Own\nIcon=" + home.filePath("pictures/own.png").toUtf8() + "\n"));
    writeFile(app("e-huge.desktop"), entry("Name=E Huge\nIcon=" + home.filePath("pictures/huge.png").toUtf8() + "\n"));
    writeFile(app("f-none.desktop"), entry("Name=F None\n"));
    // The theme search paths and the watch are set up before the dialog exists, so every icon
    // lookup during loading uses the temporary theme and is observed.
    ThemeFolders themes({icons()});
    FifoWatch watch({fifoByPath, fifoInTheme, app("fifo.desktop")});

    ApplicationPickerDialog dialog(std::make_shared<DesktopApplicationDirectory>());
    dialog.show();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog.isLoading(); }));
    auto *model = static_cast<ApplicationListModel *>(dialog.list()->model());
    // The six regular entries make six rows. fifo.desktop is expected to produce no row.
    ASSERT_EQ(model->rowCount(), 6);
    // Painting the list asks for every row's icon, on this thread.
    dialog.list()->grab();
    // Painting the list asks each of the six rows once, so the count of lookups equals the number
    // of rows.
    EXPECT_EQ(model->iconLookups(), 6);
    ASSERT_TRUE(test::waitUntil([&] { return model->iconsLoading() == 0; }));
    // Rows without a readable icon show the generic one once it is read.
    EXPECT_TRUE(test::waitUntil([&] { return shownColour(model->data(model->index(5), Qt::DecorationRole)) == Qt::gray; }));
    // This is checked only after all icon loading has ended, so any late read of a FIFO would
    // already be counted.
    EXPECT_FALSE(watch.opened()) << "a FIFO was opened for reading";

    const struct
    {
        const char *name;
        QColor shown;
    } rows[] = {
        {"A By Path", Qt::gray}, {"B By Theme", Qt::gray}, {"C Themed", Qt::blue},
        {"D Own", Qt::green},    {"E Huge", Qt::gray},     {"F None", Qt::gray},
    };
    // The rows appear in order of the letters A to F at the start of their names, so the table
    // index matches the model row.
    for (int row = 0; row < 6; ++row) {
        const QModelIndex index = model->index(row);
        EXPECT_EQ(model->data(index, Qt::DisplayRole).toString(), rows[row].name);
        EXPECT_EQ(shownColour(model->data(index, Qt::DecorationRole)), rows[row].shown) << rows[row].name;
    }
}

// Mine and Base inherit from each other, so the lookup has to end even with this cycle. Base also
// lists a folder "../../escape", and escape.png sits at the root where that folder would lead.
// hicolor appears in no Inherits line but is still searched.
TEST(IconThemeLookupTest, FindsTheClosestSizeThroughInheritedThemesThenPixmaps)
{
    QTemporaryDir root;
    auto put = [&](const QString &path, const QByteArray &data) { writeFile(root.filePath(path), data); };
    put("icons/Mine/index.theme", "[Icon Theme]\nInherits=Base\nDirectories=24x24/apps\n\n"
                                  "[24x24/apps]\nSize=24\nType=Fixed\n");
    put("icons/Base/index.theme", "[Icon Theme]\nInherits=Mine\nDirectories=32x32/apps,../../escape\n\n"
                                  "[32x32/apps]\nSize=32\nType=Threshold\n\n[../../escape]\nSize=48\n");
    put("icons/hicolor/index.theme", hicolorIndex);
    put("icons/Mine/24x24/apps/mine.png", png(Qt::red, 24));
    put("icons/Base/32x32/apps/mine.png", png(Qt::red, 32));
    put("icons/Base/32x32/apps/base.png", png(Qt::red, 32));
    put("icons/hicolor/16x16/apps/colour.png", png(Qt::red, 16));
    put("icons/hicolor/scalable/apps/colour.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>");
    put("pixmaps/loose.xpm", "not really");
    put("escape.png", png(Qt::red));
    makeFifo(root.filePath("icons/hicolor/48x48/apps/fifo.png"));
    makeFifo(root.filePath("pixmaps/fifo.png"));

    // The three lists are the theme roots, the desktop's theme names, and the folders for loose
    // pixmaps.
    const IconThemeLookup lookup({{root.filePath("icons")}, {"Mine"}, {root.filePath("pixmaps")}});
    const struct
    {
        const char *name;
        int size;
        const char *found; // relative to the root; null for none
    } cases[] = {
        {"mine", 24, "icons/Mine/24x24/apps/mine.png"},     // the desktop's theme first
        {"mine", 32, "icons/Mine/24x24/apps/mine.png"},     // the first theme that has it, at its closest size
        {"base", 30, "icons/Base/32x32/apps/base.png"},     // within the threshold
        {"colour", 48, "icons/hicolor/scalable/apps/colour.svg"},
        {"colour", 16, "icons/hicolor/16x16/apps/colour.png"},
        {"loose", 48, "pixmaps/loose.xpm"},                 // no theme has it
        {"fifo", 48, nullptr},                              // only regular files count
        {"escape", 48, nullptr},                            // folders stay inside the theme
        {"../Mine/24x24/apps/mine", 24, nullptr},
        {"missing", 48, nullptr},
    };
    for (const auto &c : cases) {
        const auto found = lookup.find(c.name, c.size);
        if (c.found)
            EXPECT_EQ(found, std::optional<QString>(root.filePath(c.found))) << c.name << " at " << c.size;
        else
            EXPECT_FALSE(found) << c.name << " found " << found.value_or(QString()).toStdString();
    }

    // Pictures are scaled down to the size asked for; what is no picture reads
    // as none.
    EXPECT_EQ(lookup.read("mine", 16).size(), QSize(16, 16));
    // Asking for 64 gives the 32x32 image at its own size, so images are never enlarged.
    EXPECT_EQ(lookup.read(root.filePath("icons/Base/32x32/apps/base.png"), 64).size(), QSize(32, 32));
    EXPECT_TRUE(lookup.read("loose", 48).isNull());
    EXPECT_TRUE(lookup.read(root.filePath("icons/hicolor/48x48/apps/fifo.png"), 48).isNull());
}

} // namespace
