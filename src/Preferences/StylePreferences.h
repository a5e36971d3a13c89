#pragma once

#include "Foundation/Result.h"
#include "Preferences/DecodingError.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace solvane {

// The user's writing style; kept on the backend, not stored locally.
// JSON: the five keys, an absent field left out; all optional on reading.
struct StylePreferences
{
    std::optional<QString> tone;
    std::optional<QString> length;
    std::optional<QString> directness;
    std::optional<QString> polish;
    std::optional<QString> emoji;

    // The texts offered for each field, in display order.
    struct Options
    {
        static const QStringList &tone();
        static const QStringList &length();
        static const QStringList &directness();
        static const QStringList &polish();
        static const QStringList &emoji();
    };

    static StylePreferences defaultValue() { return {}; }

    bool operator==(const StylePreferences &) const = default;

    QJsonObject toJson() const;
    static Result<StylePreferences, DecodingError> fromJson(const QJsonValue &json);
};

} // namespace solvane
