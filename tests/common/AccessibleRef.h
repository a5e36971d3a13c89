#pragma once

// An element on the accessibility bus as its D-Bus calls name it: the
// service that owns it and its object path.

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QString>

namespace solvane::test {

struct AccessibleRef
{
    QString service;
    QString path;
};

inline const QDBusArgument &operator>>(const QDBusArgument &argument, AccessibleRef &ref)
{
    argument.beginStructure();
    QDBusObjectPath path;
    argument >> ref.service >> path;
    ref.path = path.path();
    argument.endStructure();
    return argument;
}
inline QDBusArgument &operator<<(QDBusArgument &argument, const AccessibleRef &ref)
{
    argument.beginStructure();
    argument << ref.service << QDBusObjectPath(ref.path);
    argument.endStructure();
    return argument;
}

} // namespace solvane::test

Q_DECLARE_METATYPE(solvane::test::AccessibleRef)
