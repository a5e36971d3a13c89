#include "Settings/DesktopApplicationDirectory.h"

#include "Foundation/Worker.h"
#include "Platform/Workspace/DesktopEntryIndex.h"
#include "Settings/IconThemeLookup.h"

#include <QCollator>
#include <algorithm>

namespace solvane {

namespace {

InstalledApplication fromEntry(const DesktopEntryIndex::Entry &entry)
{
    return {entry.id, entry.name.isEmpty() ? entry.id : entry.name, entry.icon};
}

} // namespace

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
    auto index = co_await runOnWorker([] { return DesktopEntryIndex::shared(); });
    m_index = index;
    QList<InstalledApplication> apps;
    for (const auto &entry : index->entries()) {
        if (!entry.hidden)
            apps << fromEntry(entry);
    }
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
