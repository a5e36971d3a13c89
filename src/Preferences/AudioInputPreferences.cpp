/*
 * Reads and writes each audio setting straight through the shared UserDefaults under its own fixed
 * key, with no copy held here. String settings are optional: a setter given nothing removes the
 * key, and the resolved locale falls back from the explicit key to the profile key. Boolean
 * settings supply their own default when no value is stored.
 */
#include "Preferences/AudioInputPreferences.h"

namespace solvane {

// These key strings are what gets persisted; a read under a renamed key would not find values
// already stored under the old one.
const QString AudioInputPreferences::localeIdentifierKey = QStringLiteral("io.solvane.app.audio.localeIdentifier");
const QString AudioInputPreferences::profileLocaleIdentifierKey =
    QStringLiteral("io.solvane.app.audio.profileLocaleIdentifier");
const QString AudioInputPreferences::inputDeviceUIDKey = QStringLiteral("io.solvane.app.audio.inputDeviceUID");
const QString AudioInputPreferences::lowerMusicWhileSpeakingKey =
    QStringLiteral("io.solvane.app.audio.lowerMusicWhileSpeaking");
const QString AudioInputPreferences::preferOnDeviceKey = QStringLiteral("io.solvane.app.audio.preferOnDevice");
const QString AudioInputPreferences::onDeviceDictationKey = QStringLiteral("io.solvane.app.audio.onDeviceDictation");

AudioInputPreferences::AudioInputPreferences(std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
}

std::optional<QString> AudioInputPreferences::localeIdentifier() const
{
    return m_defaults->string(localeIdentifierKey);
}

void AudioInputPreferences::setLocaleIdentifier(const std::optional<QString> &identifier)
{
    setOptionalString(localeIdentifierKey, identifier);
}

std::optional<QString> AudioInputPreferences::profileLocaleIdentifier() const
{
    return m_defaults->string(profileLocaleIdentifierKey);
}

void AudioInputPreferences::setProfileLocaleIdentifier(const std::optional<QString> &identifier)
{
    setOptionalString(profileLocaleIdentifierKey, identifier);
}

std::optional<QString> AudioInputPreferences::resolvedLocaleIdentifier() const
{
    // Any stored explicit value wins. The profile key is read only when the explicit one is
    // absent, and nothing comes back when both are absent.
    if (auto explicitLocale = localeIdentifier())
        return explicitLocale;
    return profileLocaleIdentifier();
}

std::optional<QString> AudioInputPreferences::selectedInputUID() const
{
    return m_defaults->string(inputDeviceUIDKey);
}

void AudioInputPreferences::setSelectedInputUID(const std::optional<QString> &uid)
{
    setOptionalString(inputDeviceUIDKey, uid);
}

bool AudioInputPreferences::lowerMusicWhileSpeaking() const
{
    // The second argument is the result when nothing is stored, so with no stored value this reads
    // true.
    return m_defaults->boolValue(lowerMusicWhileSpeakingKey, true);
}

void AudioInputPreferences::setLowerMusicWhileSpeaking(bool enabled)
{
    m_defaults->setBool(lowerMusicWhileSpeakingKey, enabled);
}

bool AudioInputPreferences::preferOnDevice() const
{
    return m_defaults->boolValue(preferOnDeviceKey, true);
}

void AudioInputPreferences::setPreferOnDevice(bool enabled)
{
    m_defaults->setBool(preferOnDeviceKey, enabled);
}

bool AudioInputPreferences::onDeviceDictation() const
{
    // Unlike the two settings above, this one reads false when unset, and no setter is defined
    // here.
    return m_defaults->boolValue(onDeviceDictationKey, false);
}

const QStringList &AudioInputPreferences::supportedLocales()
{
    // Built once on the first call and returned by reference, in this fixed order.
    static const QStringList locales{
        QStringLiteral("en-US"), QStringLiteral("en-GB"), QStringLiteral("es-ES"),
        QStringLiteral("fr-FR"), QStringLiteral("de-DE"), QStringLiteral("pt-BR"),
        QStringLiteral("pt-PT"), QStringLiteral("ja-JP"), QStringLiteral("zh-CN"),
    };
    return locales;
}

void AudioInputPreferences::setOptionalString(const QString &key, const std::optional<QString> &value)
{
    // Removing the key, rather than storing an empty string, keeps an unset value reading as
    // nothing.
    if (value)
        m_defaults->setString(key, *value);
    else
        m_defaults->remove(key);
}

} // namespace solvane
