#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace solvane {

// Names the dominant language of a text. Thread-safe.
class LanguageRecognizer
{
public:
    virtual ~LanguageRecognizer() = default;
    // An ISO 639-1 code, or nothing when the language cannot be told.
    virtual std::optional<QString> dominantLanguage(QStringView text) const = 0;
};

} // namespace solvane
