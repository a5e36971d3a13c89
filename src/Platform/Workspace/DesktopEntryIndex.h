#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace solvane {

// The installed applications' desktop entries, and the one mapping from a
// window (WM_CLASS, executable) to an application identifier used across the
// program (screenshots, exclusions, the privacy pane).
class DesktopEntryIndex
{
public:
    struct Entry
    {
        QString id;             // desktop-entry id without ".desktop" ("org.gnome.gedit")
        QString name;           // for the index's locale: Name[ll_CC], Name[ll], then Name
        QString icon;
        QString exec;           // program of the Exec line (first word)
        QString startupWMClass;
        bool hidden = false;    // NoDisplay or Hidden
    };

    // Reads the "applications" folders below `dataDirs`, earlier folders
    // winning for the same id (as the XDG rules order them); names are the
    // ones for `locale` ("de_AT.UTF-8", "sr@latin"; empty: the plain Name).
    explicit DesktopEntryIndex(const QStringList &dataDirs, const QString &locale = {});

    // Entry files larger than this are not read.
    static constexpr qint64 maxEntryFileSize = 64 * 1024;

    // The index over $XDG_DATA_HOME and $XDG_DATA_DIRS in the user's
    // language, read again when an applications folder has changed since the
    // last call. Any thread.
    static std::shared_ptr<const DesktopEntryIndex> shared();
    // The locale the user reads messages in: LC_ALL, LC_MESSAGES, then LANG.
    static QString userMessagesLocale();
    // $XDG_DATA_HOME, then $XDG_DATA_DIRS, with their defaults.
    static QStringList dataDirs();
    // Modification times of the data and applications folders.
    static QList<qint64> folderStamp(const QStringList &dataDirs);

    // One entry file, read as data (nothing in it is run): a regular file of
    // at most 64 KB, of type Application, named for `locale`. Its id is the
    // one the index gives it inside an applications folder of `dataDirs`,
    // else its file name.
    static std::optional<Entry> readFile(const QString &path, const QStringList &dataDirs,
                                         const QString &locale = {});

    const QList<Entry> &entries() const { return m_entries; }
    const Entry *find(const QString &id) const;

    // The entry that launched a window: StartupWMClass, then the entry id
    // against the WM_CLASS names, then the Exec program against the executable.
    const Entry *match(const QString &wmClassInstance, const QString &wmClass, const QString &executable) const;

    // The application identifier: the matching entry's id, else the WM_CLASS
    // class, else its instance, else the executable's file name.
    QString identifierFor(const QString &wmClassInstance, const QString &wmClass, const QString &executable) const;

private:
    QList<Entry> m_entries;
};

} // namespace solvane
