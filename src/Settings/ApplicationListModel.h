#pragma once

#include "Settings/ApplicationDirectory.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <memory>

namespace solvane {

// Installed applications as list rows: the name, and the icon read the first
// time a view asks for it (a view asks only for the rows it shows). Icons are
// read away from the main thread; until one arrives the row shows an empty
// square of the icon's size, and a row whose icon cannot be read shows the
// generic application icon.
class ApplicationListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Icons are read at this size and scaled down by the view.
    static constexpr int iconPixels = 48;

    explicit ApplicationListModel(std::shared_ptr<ApplicationDirectory> applications, QObject *parent = nullptr);
    ~ApplicationListModel() override;

    void setApplications(QList<InstalledApplication> applications);
    const InstalledApplication &application(int row) const { return m_applications.at(row); }
    // How many rows asked for their icon so far.
    int iconLookups() const { return m_iconLookups; }
    // How many of those are still being read.
    int iconsLoading() const { return m_iconsLoading; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    // An icon arrived (or turned out to be missing) for `row`.
    void iconSettled(int row);

private:
    enum class IconState { loading, loaded, missing };
    struct RowIcon
    {
        IconState state = IconState::loading;
        QIcon icon;
    };

    void startIconLoad(int row) const;
    void startFallbackLoad() const;
    void iconArrived(quint64 generation, int row, const QImage &image);
    void fallbackArrived(const QImage &image);
    QIcon placeholder() const;

    std::shared_ptr<ApplicationDirectory> m_directory;
    QList<InstalledApplication> m_applications;
    // Bumped when the rows are replaced: icons read for older rows are dropped.
    quint64 m_generation = 0;
    mutable QHash<int, RowIcon> m_icons;
    mutable std::optional<QIcon> m_fallback;
    mutable bool m_fallbackRequested = false;
    mutable int m_iconLookups = 0;
    mutable int m_iconsLoading = 0;
    mutable QIcon m_placeholder;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
