#pragma once

#include <QString>
#include <optional>

namespace solvane {

// What the transcription function heard.
struct TranscriptionResult
{
    // As the function sent it, not trimmed.
    QString text;
    std::optional<QString> language;
    std::optional<double> confidence;

    bool operator==(const TranscriptionResult &) const = default;
};

} // namespace solvane
