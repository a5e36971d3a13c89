#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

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

    // The index over $XDG_DATA_HOME and $XDG_DATA_DIRS in the user's
    // language, read once.
    static std::shared_ptr<const DesktopEntryIndex> shared();
    // The locale the user reads messages in: LC_ALL, LC_MESSAGES, then LANG.
    static QString userMessagesLocale();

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
