#pragma once

#include "Settings/ApplicationDirectory.h"

#include <memory>

namespace solvane {

class DesktopEntryIndex;

// The installed applications from their desktop entries: the same index,
// and so the same identifiers, that screenshots and their exclusions use.
// Entries are read on a worker thread; names come from the last reading.
class DesktopApplicationDirectory final : public ApplicationDirectory
{
public:
    QString displayName(const QString &id) const override;
    QCoro::Task<QList<InstalledApplication>> applications() override;
    QCoro::Task<std::optional<InstalledApplication>> readEntryFile(QString path) override;

private:
    std::shared_ptr<const DesktopEntryIndex> m_index;
};

} // namespace solvane
