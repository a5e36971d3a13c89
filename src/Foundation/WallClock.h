#pragma once

#include <QDateTime>

namespace solvane {

// Calendar time in UTC, for what is judged against dates from outside the
// process: token expiries, a signed feed's validity, a screenshot's stamp.
// Durations, timeouts and polls go through Clock instead.
class WallClock
{
public:
    virtual ~WallClock() = default;
    virtual QDateTime now() const = 0;
};

class SystemWallClock final : public WallClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace solvane
