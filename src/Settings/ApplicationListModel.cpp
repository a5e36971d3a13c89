/*
 * Presents installed applications as list rows and loads each row's icon lazily from data(). Icons
 * live in m_icons, keyed by row, and move from loading to loaded or missing. Each arrival emits
 * dataChanged and iconSettled. Rows with a missing icon share one generic icon, requested once per
 * model. Replacing the rows bumps a generation counter so icons still in flight for the old list
 * are dropped. The shared alive flag stops coroutines that resume after the model is gone.
 */
#include "Settings/ApplicationListModel.h"

#include <QPixmap>

namespace solvane {

namespace {

const QString &genericIconName()
{
    static const QString name = QStringLiteral("application-x-executable");
    return name;
}

} // namespace

ApplicationListModel::ApplicationListModel(std::shared_ptr<ApplicationDirectory> applications, QObject *parent)
    : QAbstractListModel(parent)
    , m_directory(std::move(applications))
{
}

ApplicationListModel::~ApplicationListModel()
{
    *m_alive = false;
}

void ApplicationListModel::setApplications(QList<InstalledApplication> applications)
{
    // A full reset rather than per-row signals, since every row and every icon changes at once.
    beginResetModel();
    m_applications = std::move(applications);
    ++m_generation;
    m_icons.clear();
    // Loads still in flight are no longer counted. Their results are dropped by the generation
    // check.
    m_iconsLoading = 0;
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
            // data() is const but starts the load. The entry this inserts makes later calls for
            // the row wait instead of loading again.
            startIconLoad(index.row());
            return placeholder();
        }
        switch (found->state) {
        case IconState::loaded: return found->icon;
        case IconState::loading: return placeholder();
        case IconState::missing:
            // The generic icon is requested the first time any row with a missing icon is drawn.
            // Until it arrives, or if it can't be read, the row keeps the transparent square.
            startFallbackLoad();
            return m_fallback && !m_fallback->isNull() ? *m_fallback : placeholder();
        }
        return {};
    }
    default:
        return {};
    }
}

QIcon ApplicationListModel::placeholder() const
{
    // Transparent, so the names stay where they will be once icons arrive.
    if (m_placeholder.isNull()) {
        // Made once on first use, a 48 by 48 transparent pixmap, and then reused.
        QPixmap empty(iconPixels, iconPixels);
        empty.fill(Qt::transparent);
        m_placeholder = QIcon(empty);
    }
    return m_placeholder;
}

void ApplicationListModel::startIconLoad(int row) const
{
    ++m_iconLookups;
    const QString name = m_applications.at(row).icon;
    // The coroutine has to call the non-const iconArrived from this const method.
    auto *self = const_cast<ApplicationListModel *>(this);
    // With no icon name or no directory, the row is marked missing at once and no read starts.
    if (name.isEmpty() || !m_directory) {
        m_icons.insert(row, RowIcon{IconState::missing, {}});
        return;
    }
    m_icons.insert(row, RowIcon{IconState::loading, {}});
    ++m_iconsLoading;
    // The coroutine takes everything by value, because the model's members may change before it
    // resumes.
    auto load = [](ApplicationListModel *self, std::shared_ptr<bool> alive, std::shared_ptr<ApplicationDirectory> directory,
                   quint64 generation, int row, QString name) -> QCoro::Task<void> {
        const QImage image = co_await directory->icon(name, iconPixels);
        if (*alive)
            self->iconArrived(generation, row, image);
    };
    load(self, m_alive, m_directory, m_generation, row, name);
}

void ApplicationListModel::iconArrived(quint64 generation, int row, const QImage &image)
{
    // Drops results for an older list: an icon started at generation 3 that arrives after a reset
    // to 4 would otherwise paint another application's icon on the same row number.
    if (generation != m_generation || !m_icons.contains(row))
        return;
    --m_iconsLoading;
    RowIcon &entry = m_icons[row];
    if (image.isNull()) {
        entry.state = IconState::missing;
    } else {
        entry.state = IconState::loaded;
        entry.icon = QIcon(QPixmap::fromImage(image));
    }
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole});
    emit iconSettled(row);
}

void ApplicationListModel::startFallbackLoad() const
{
    if (m_fallbackRequested || !m_directory)
        return;
    m_fallbackRequested = true;
    auto load = [](ApplicationListModel *self, std::shared_ptr<bool> alive,
                   std::shared_ptr<ApplicationDirectory> directory) -> QCoro::Task<void> {
        const QImage image = co_await directory->icon(genericIconName(), iconPixels);
        if (*alive)
            self->fallbackArrived(image);
    };
    load(const_cast<ApplicationListModel *>(this), m_alive, m_directory);
}

void ApplicationListModel::fallbackArrived(const QImage &image)
{
    // A null image leaves m_fallback set but null, so the request is not repeated and rows with a
    // missing icon keep the placeholder.
    m_fallback = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    if (m_fallback->isNull())
        return;
    // Only rows already marked missing are redrawn. A row that turns missing later picks up the
    // generic icon in data().
    for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it) {
        if (it->state == IconState::missing) {
            const QModelIndex at = index(it.key());
            emit dataChanged(at, at, {Qt::DecorationRole});
        }
    }
}

} // namespace solvane
