#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for Qt strings, shared by every test.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QStringList &value, std::ostream *os)
{
    *os << '{';
    for (const QString &item : value)
        *os << " \"" << item.toStdString() << '"';
    *os << " }";
}
QT_END_NAMESPACE
