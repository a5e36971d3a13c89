#pragma once

#include "Settings/ApplicationDirectory.h"

#include <memory>

namespace solvane {

class DesktopEntryIndex;
class IconThemeLookup;

// The installed applications from their desktop entries: the same index,
// and so the same identifiers, that screenshots and their exclusions use.
// Entries and icons are read on a worker thread, from regular files only;
// names come from the last reading. This application is never listed:
// nothing of it is ever captured.
class DesktopApplicationDirectory final : public ApplicationDirectory
{
public:
    // How this application's own entries are recognised: by their id, or
    // by an Exec program that is this executable (found on PATH when it is
    // a bare name). Either may be empty; with neither, every entry is listed.
    struct Own
    {
        QString id;
        QString executable;
    };

    explicit DesktopApplicationDirectory(Own own = {});

    QString displayName(const QString &id) const override;
    QCoro::Task<QList<InstalledApplication>> applications() override;
    QCoro::Task<std::optional<InstalledApplication>> readEntryFile(QString path) override;
    QCoro::Task<QImage> icon(QString icon, int pixelSize) override;

private:
    Own m_own;
    std::shared_ptr<const DesktopEntryIndex> m_index;
    // Made on first use, from the desktop's theme at that time.
    std::shared_ptr<const IconThemeLookup> m_icons;
};

} // namespace solvane
