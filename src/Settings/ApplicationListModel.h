#pragma once

#include "Settings/ApplicationDirectory.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>

namespace solvane {

// Installed applications as list rows: the name, and the icon looked up the
// first time a view asks for it (a view asks only for the rows it shows).
class ApplicationListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setApplications(QList<InstalledApplication> applications);
    const InstalledApplication &application(int row) const { return m_applications.at(row); }
    int iconLookups() const { return m_iconLookups; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<InstalledApplication> m_applications;
    mutable QHash<int, QIcon> m_icons;
    mutable int m_iconLookups = 0;
};

} // namespace solvane
