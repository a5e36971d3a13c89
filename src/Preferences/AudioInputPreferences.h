#pragma once

#include "Foundation/UserDefaults.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace solvane {

// The dictation and microphone settings, each one user-defaults value that
// is read and written at the moment of use, never cached.
class AudioInputPreferences
{
public:
    explicit AudioInputPreferences(std::shared_ptr<UserDefaults> defaults);

    static const QString localeIdentifierKey;
    static const QString profileLocaleIdentifierKey;
    static const QString inputDeviceUIDKey;
    static const QString lowerMusicWhileSpeakingKey;
    static const QString preferOnDeviceKey;
    static const QString onDeviceDictationKey;

    // The recognition locale the user chose explicitly.
    std::optional<QString> localeIdentifier() const;
    void setLocaleIdentifier(const std::optional<QString> &identifier);

    // The locale derived from the user's profile languages.
    std::optional<QString> profileLocaleIdentifier() const;
    void setProfileLocaleIdentifier(const std::optional<QString> &identifier);

    // The explicit locale, else the profile's.
    std::optional<QString> resolvedLocaleIdentifier() const;

    // The chosen microphone; nothing means the system's default.
    std::optional<QString> selectedInputUID() const;
    void setSelectedInputUID(const std::optional<QString> &uid);

    // On unless stored off.
    bool lowerMusicWhileSpeaking() const;
    void setLowerMusicWhileSpeaking(bool enabled);

    // On unless stored off.
    bool preferOnDevice() const;
    void setPreferOnDevice(bool enabled);

    // Dictation recognised on this computer instead of by the backend; off
    // unless stored on.
    bool onDeviceDictation() const;

    static const QStringList &supportedLocales();

private:
    void setOptionalString(const QString &key, const std::optional<QString> &value);

    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace solvane
