#include "Settings/ApplicationListModel.h"

#include <QFileInfo>

namespace solvane {

void ApplicationListModel::setApplications(QList<InstalledApplication> applications)
{
    beginResetModel();
    m_applications = std::move(applications);
    m_icons.clear();
    endResetModel();
}

int ApplicationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_applications.size());
}

QVariant ApplicationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_applications.size())
        return {};
    const InstalledApplication &app = m_applications.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return app.name;
    case Qt::ToolTipRole:
        return app.id;
    case Qt::DecorationRole: {
        auto found = m_icons.constFind(index.row());
        if (found == m_icons.constEnd()) {
            ++m_iconLookups;
            QIcon icon;
            // An absolute path names the file; anything else is a theme name.
            if (QFileInfo(app.icon).isAbsolute())
                icon = QIcon(app.icon);
            else if (!app.icon.isEmpty())
                icon = QIcon::fromTheme(app.icon);
            if (icon.isNull())
                icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
            found = m_icons.insert(index.row(), icon);
        }
        return *found;
    }
    default:
        return {};
    }
}

} // namespace solvane
