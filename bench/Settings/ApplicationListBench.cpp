// The application list of the privacy pane: from the click on "Add app" to
// the dialog on screen with its list painted, over 500 generated desktop
// entries (each with a few dozen translations and an icon of its own in a
// private icon theme) in private XDG data folders, once the pane has shown
// (it reads the applications then, for the names of its rows). Three
// figures: the first open of the process (the first dialog and list, icon
// theme and image loading; run it in fresh processes for more than one
// sample: bench/Settings/application-list-figures), an open after the
// applications folder changed (every entry is read again, on the worker,
// after the click), and an open over the index already read.

#include "Foundation/UserDefaults.h"
#include "Platform/Keychain/FakeKeychain.h"
#include "Preferences/Preferences.h"
#include "Settings/ApplicationPickerDialog.h"
#include "Settings/DesktopApplicationDirectory.h"
#include "Settings/DevicePanes.h"
#include "Settings/PaneButton.h"
#include "Settings/PrivacyPane.h"
#include "Settings/PrivacyPaneViewModel.h"

#include "TestSupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>

using namespace solvane;

namespace {

constexpr int entryCount = 500;

QTemporaryDir *dataRoot = nullptr;

QString applicationsFolder()
{
    return dataRoot->filePath(QStringLiteral("share/applications"));
}

// 500 entries as packages install them: a name and comment in many
// languages, categories, an icon named after the application.
void writeEntries()
{
    const QString share = dataRoot->filePath(QStringLiteral("share"));
    const QString icons = share + QStringLiteral("/icons/hicolor/48x48/apps");
    QDir().mkpath(applicationsFolder());
    QDir().mkpath(icons);
    QDir().mkpath(dataRoot->filePath(QStringLiteral("home/applications")));
    QFile theme(share + QStringLiteral("/icons/hicolor/index.theme"));
    theme.open(QIODevice::WriteOnly);
    theme.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    theme.close();
    static const char *const languages[] = {"ar", "bg", "ca", "cs", "da", "de", "el", "es", "et", "fi", "fr", "he",
                                            "hr", "hu", "it", "ja", "ko", "lt", "nb", "nl", "pl", "pt", "pt_BR", "ro",
                                            "ru", "sk", "sl", "sv", "tr", "uk", "zh_CN", "zh_TW"};
    for (int i = 0; i < entryCount; ++i) {
        // Names out of order, so the list really sorts.
        const QString name = QStringLiteral("Application %1").arg((i * 7919) % entryCount, 3, 10, QLatin1Char('0'));
        const QString icon = QStringLiteral("bench-app-%1").arg(i);
        QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\n";
        for (const char *language : languages)
            text += QStringLiteral("Name[%1]=%2 (%1)\nComment[%1]=Does the work of %2 in %1\n")
                        .arg(QLatin1String(language), name)
                        .toUtf8();
        text += "Comment=Does the work of " + name.toUtf8() + "\nExec=/usr/bin/false %U\nIcon=" + icon.toUtf8()
                + "\nCategories=Utility;Office;\nMimeType=text/plain;\nStartupNotify=true\n";
        if (i % 50 == 0)
            text += "NoDisplay=true\n";
        QFile entry(QStringLiteral("%1/bench.app%2.desktop").arg(applicationsFolder()).arg(i));
        entry.open(QIODevice::WriteOnly);
        entry.write(text);
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 180, 200));
        image.save(QStringLiteral("%1/%2.png").arg(icons, icon));
    }
}

// A new time on the applications folder: the next open reads every entry
// again, as after an installation.
void touchApplicationsFolder()
{
    static long step = 0;
    const struct timespec times[2] = {{1700000000 + ++step, 0}, {1700000000 + step, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(applicationsFolder()).constData(), times, 0);
}

// Watches a list view for a paint with its rows in the model.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QListView *list) : m_list(list) { list->viewport()->installEventFilter(this); }
    bool paintedWithRows() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_list->model()->rowCount() > 0)
            m_painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QListView *m_list;
    bool m_painted = false;
};

// The privacy pane in a window, loaded, over the applications of the
// generated entries; "Add app" opens the real picker dialog.
class PaneWindow
{
public:
    PaneWindow()
        : m_preferences(std::make_shared<Preferences>(
              std::make_shared<SettingsUserDefaults>(dataRoot->filePath(QStringLiteral("defaults.conf"))),
              KeychainStore(QStringLiteral("io.solvane.bench"), QStringLiteral("key"), std::make_shared<FakeKeychain>())))
        , m_model(m_preferences)
        , m_pane(m_model, nullptr, m_applications,
                 [applications = m_applications](QWidget *parent, std::function<void(const QString &)> chosen) {
                     DevicePanes::pickWithDialog(applications, parent, std::move(chosen));
                 })
    {
        m_pane.resize(700, 600);
        m_pane.show();
        test::waitUntil([this] { return m_pane.isVisible() && m_pane.addButton()->isEnabled(); }, 5000);
        // The pane reads the applications when it shows (for the names of
        // its rows); a user's click comes after that has settled.
        test::awaitWithin(m_applications->applications(), 10000);
        QApplication::processEvents();
    }

    // One click on "Add app"; true when the list showed within the deadline
    // with every application shown to users.
    bool openOnce(benchmark::State &state)
    {
        PaneButton *add = m_pane.addButton();
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
        const auto dialogs = m_pane.window()->findChildren<ApplicationPickerDialog *>();
        ApplicationPickerDialog *dialog = dialogs.isEmpty() ? nullptr : dialogs.last();
        if (!dialog) {
            state.SkipWithError("no dialog");
            return false;
        }
        PaintWatch watch(dialog->list());
        const bool shown = test::waitUntil([&] { return watch.paintedWithRows() && dialog->isVisible(); }, 10000);
        state.PauseTiming();
        const int rows = dialog->list()->model()->rowCount();
        delete dialog;
        QApplication::processEvents();
        state.ResumeTiming();
        if (!shown || rows != entryCount - entryCount / 50) {
            state.SkipWithError(qPrintable(QStringLiteral("list not shown (%1 rows)").arg(rows)));
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<ApplicationDirectory> m_applications = std::make_shared<DesktopApplicationDirectory>();
    PrivacyPaneViewModel m_model;
    PrivacyPane m_pane;
};

PaneWindow *window = nullptr;

void BM_FirstOpen(benchmark::State &state)
{
    for (auto _ : state) {
        if (!window->openOnce(state))
            break;
    }
}
BENCHMARK(BM_FirstOpen)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenAfterInstall(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        touchApplicationsFolder();
        state.ResumeTiming();
        if (!window->openOnce(state))
            break;
    }
}
BENCHMARK(BM_OpenAfterInstall)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenIndexRead(benchmark::State &state)
{
    for (auto _ : state) {
        if (!window->openOnce(state))
            break;
    }
}
BENCHMARK(BM_OpenIndexRead)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Private data folders before anything reads them.
    QTemporaryDir root;
    dataRoot = &root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("share"))));
    writeEntries();
    QApplication app(argc, argv);
    QIcon::setThemeName(QStringLiteral("hicolor"));
    benchmark::Initialize(&argc, argv);
    {
        PaneWindow pane;
        window = &pane;
        benchmark::RunSpecifiedBenchmarks();
        window = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
