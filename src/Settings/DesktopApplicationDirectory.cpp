#include "Settings/DesktopApplicationDirectory.h"

#include "Foundation/Worker.h"
#include "Platform/Workspace/DesktopEntryIndex.h"
#include "Settings/IconThemeLookup.h"

#include <QCollator>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace solvane {

namespace {

InstalledApplication fromEntry(const DesktopEntryIndex::Entry &entry)
{
    return {entry.id, entry.name.isEmpty() ? entry.id : entry.name, entry.icon};
}

// The file a program of an Exec line runs, links resolved; empty when there is none.
QString programFile(const QString &program)
{
    const QString path = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// This application as the entries may name it: its id, and its executable
// by the names it was started by and that its file has.
struct OwnMatcher
{
    QString id;
    QString file;
    QStringList names;

    explicit OwnMatcher(const DesktopApplicationDirectory::Own &own)
        : id(own.id)
    {
        if (own.executable.isEmpty())
            return;
        file = QFileInfo(own.executable).canonicalFilePath();
        names << QFileInfo(own.executable).fileName() << QFileInfo(file).fileName();
    }

    // Touches the file system only for an entry whose program has one of the names.
    bool matches(const DesktopEntryIndex::Entry &entry) const
    {
        if (!id.isEmpty() && entry.id == id)
            return true;
        if (file.isEmpty() || entry.exec.isEmpty() || !names.contains(QFileInfo(entry.exec).fileName()))
            return false;
        return programFile(entry.exec) == file;
    }
};

struct ListedApplications
{
    std::shared_ptr<const DesktopEntryIndex> index;
    QList<InstalledApplication> apps;
};

// The index and the applications it lists, this one left out, read on a
// worker. Not a coroutine itself: the worker's task is handed on as it is.
QCoro::Task<ListedApplications> readListed(DesktopApplicationDirectory::Own own)
{
    return runOnWorker([own] {
        ListedApplications result{DesktopEntryIndex::shared(), {}};
        const OwnMatcher ownEntry(own);
        for (const auto &entry : result.index->entries()) {
            if (!entry.hidden && !ownEntry.matches(entry))
                result.apps << fromEntry(entry);
        }
        return result;
    });
}

} // namespace

DesktopApplicationDirectory::DesktopApplicationDirectory(Own own)
    : m_own(std::move(own))
{
}

QString DesktopApplicationDirectory::displayName(const QString &id) const
{
    if (m_index) {
        if (const auto *entry = m_index->find(id); entry && !entry->name.isEmpty())
            return entry->name;
    }
    return id;
}

QCoro::Task<QList<InstalledApplication>> DesktopApplicationDirectory::applications()
{
    // A named task: a capturing lambda made inside the co_await expression
    // is not kept alive properly by g++ 12.
    auto reading = readListed(m_own);
    ListedApplications read = co_await std::move(reading);
    m_index = read.index;
    QList<InstalledApplication> apps = std::move(read.apps);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&collator](const InstalledApplication &a, const InstalledApplication &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    co_return apps;
}

QCoro::Task<std::optional<InstalledApplication>> DesktopApplicationDirectory::readEntryFile(QString path)
{
    // Not a coroutine itself: the worker's task is handed on as it is.
    return runOnWorker([path]() -> std::optional<InstalledApplication> {
        const auto entry = DesktopEntryIndex::readFile(path, DesktopEntryIndex::dataDirs(),
                                                       DesktopEntryIndex::userMessagesLocale());
        if (!entry)
            return std::nullopt;
        return fromEntry(*entry);
    });
}

QCoro::Task<QImage> DesktopApplicationDirectory::icon(QString icon, int pixelSize)
{
    if (!m_icons)
        m_icons = std::make_shared<const IconThemeLookup>(IconThemeLookup::current());
    return runOnWorker([lookup = m_icons, icon, pixelSize] { return lookup->read(icon, pixelSize); });
}

} // namespace solvane
