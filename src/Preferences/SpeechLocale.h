#pragma once

#include <QString>
#include <map>
#include <optional>

namespace solvane {

// Speech-recognition locales of the profile's language names.
namespace SpeechLocale {

// "English (US)" → "en-US" and the other eight offered languages.
const std::map<QString, QString> &identifiersByLanguageName();

// The locale of a language name, ignoring surrounding white space; the name
// must otherwise match exactly (case included).
std::optional<QString> identifier(const QString &languageName);

} // namespace SpeechLocale

} // namespace solvane
