#pragma once

#include <QString>
#include <optional>

namespace solvane {

// What the pill is busy with, as a new trigger sees it.
struct PopupOccupancy
{
    enum class Kind { free, recording, working, waiting };

    static PopupOccupancy free() { return {Kind::free, {}, std::nullopt}; }
    static PopupOccupancy recording() { return {Kind::recording, {}, std::nullopt}; }
    static PopupOccupancy working() { return {Kind::working, {}, std::nullopt}; }
    static PopupOccupancy waiting(QString reply, std::optional<QString> appName)
    {
        return {Kind::waiting, std::move(reply), std::move(appName)};
    }

    Kind kind = Kind::free;
    // For `waiting`: the finished reply held for later, and the name of the
    // application it is meant for, when known.
    QString heldReply;
    std::optional<QString> targetAppName;

    bool operator==(const PopupOccupancy &) const = default;
};

} // namespace solvane
